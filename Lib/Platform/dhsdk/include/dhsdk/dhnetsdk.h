// dhsdk: the device SDK calls the Dahua bridge plug-in makes, served over the
// device's own HTTP interface (CGI requests with Digest authentication). Only
// what the plug-in needs is here: start and clean-up, login with the channel
// count, live play, playback by time with its speed steps, record search,
// alarm listening and the LAN device search (a UDP probe of our own).
//
// Handles are non-zero 64-bit numbers; 0 means failure, and
// CLIENT_GetLastError then tells why (per thread). Every callback runs on a
// thread of the SDK; a stop call that returns 1 has waited for the callbacks
// of what it stopped, unless it was made from one of those callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Date and time in the device's (and this host's) local time.
struct NET_TIME {
    uint32_t dwYear;
    uint32_t dwMonth;  // 1 to 12
    uint32_t dwDay;
    uint32_t dwHour;
    uint32_t dwMinute;
    uint32_t dwSecond;
};

// What a login reports of the device: 100 bytes, the channel count at 64.
struct NET_DEVICEINFO_Ex {
    char sSerialNumber[48];
    int32_t nAlarmInPortNum;
    int32_t nAlarmOutPortNum;
    int32_t nDiskNum;
    int32_t nDVRType;
    int32_t nChanNum;
    int32_t nLockLeftTimes;
    char Reserved[28];
};

// One recording found by CLIENT_FindNextFile.
struct NET_RECORDFILE_INFO {
    uint32_t ch;
    char filename[124];
    uint32_t framenum;
    uint32_t size;
    NET_TIME starttime;
    NET_TIME endtime;
    uint32_t driveno;
    uint32_t startcluster;
    uint8_t nRecordFileType;
    uint8_t bImportantRecID;
    uint8_t bHint;
    uint8_t bRecType;
};

// One device that answered the LAN search. Text fields are NUL-terminated
// only when shorter than their field.
struct DEVICE_NET_INFO_EX {
    int32_t iIPVersion;     // 4 or 6
    char szIP[64];          // at 4
    int32_t nPort;          // at 68: the SDK (TCP) port
    char szSubmask[64];     // at 72
    char szGateway[64];     // at 136
    char szMac[40];         // at 200
    char szDeviceType[32];  // at 240
    uint8_t byManuFactory;
    uint8_t byDefinition;
    uint8_t bDhcpEn;
    uint8_t byReserved1;
    char verifyData[88];
    char szSerialNo[48];  // at 364
    char szDevSoftVersion[128];
    char szDetailType[32];
    char szVendor[128];
    char szDevName[64];  // at 700
    char szUserName[16];
    char szPassWord[16];
    uint16_t nHttpPort;             // at 796
    uint16_t wVideoInputCh;         // at 798
    uint16_t wRemoteVideoInputCh;   // at 800
    uint16_t wVideoOutputCh;
    uint16_t wAlarmInputCh;
    uint16_t wAlarmOutputCh;
    char cReserved[244];
};

typedef void (*fDisConnect)(long lLoginID, char* pchDVRIP, int nDVRPort, long dwUser);
typedef int (*fMessCallBack)(int lCommand, long lLoginID, char* pBuf, unsigned dwBufLen, char* pchDVRIP,
                             int nDVRPort, long dwUser);
typedef void (*fRealDataCallBackEx)(long lRealHandle, unsigned dwDataType, unsigned char* pBuffer,
                                    unsigned dwBufSize, long param, long dwUser);
typedef void (*fDownLoadPosCallBack)(long lPlayHandle, unsigned dwTotalSize, unsigned dwDownLoadSize,
                                     long dwUser);
typedef int (*fDataCallBack)(long lRealHandle, unsigned dwDataType, unsigned char* pBuffer, unsigned dwBufSize,
                             long dwUser);
typedef void (*fSearchDevicesCB)(DEVICE_NET_INFO_EX* pDevNetInfo, void* pUserData);

// Alarm commands of the message callback: one byte per channel (per input
// for 0x2101), 1 = active.
enum : int {
    DH_ALARM_ALARM_EX = 0x2101,
    DH_MOTION_ALARM_EX = 0x2102,
    DH_VIDEOLOST_ALARM_EX = 0x2103,
    DH_SHELTER_ALARM_EX = 0x2104,
    DH_SOUND_DETECT_ALARM_EX = 0x2105,
};

// Error codes: 0 none, otherwise bit 31 set and the reason in the low bits.
enum : uint32_t {
    NET_NOERROR = 0,
    NET_SYSTEM_ERROR = 0x80000000u | 1,
    NET_NETWORK_ERROR = 0x80000000u | 2,
    NET_ILLEGAL_PARAM = 0x80000000u | 7,
    NET_INVALID_HANDLE = 0x80000000u | 4,
    NET_NO_INIT = 0x80000000u | 23,
    NET_LOGIN_ERROR_PASSWORD = 0x80000000u | 100,
    NET_LOGIN_ERROR_ANSWER = 0x80000000u | 101,
    NET_RETURN_DATA_ERROR = 0x80000000u | 21,
    NET_NO_RECORD_FOUND = 0x80000000u | 18,
    NET_STOP_REFUSED = 0x80000000u | 120,
};

// Reasons CLIENT_LoginEx2 writes to its error out.
enum : int {
    DH_LOGIN_OK = 0,
    DH_LOGIN_BAD_CREDENTIALS = 1,
    DH_LOGIN_NETWORK = 3,
    DH_LOGIN_BAD_ANSWER = 10,
};

int CLIENT_Init(fDisConnect cbDisConnect, long dwUser);
void CLIENT_Cleanup();
void CLIENT_SetConnectTime(int nWaitTime, int nTryTimes);
int CLIENT_GetLastError();

long CLIENT_LoginEx2(const char* pchDVRIP, uint16_t wDVRPort, const char* pchUserName, const char* pchPassword,
                     int emCapability, void* pCapParam, NET_DEVICEINFO_Ex* lpDeviceInfo, int* error);
int CLIENT_Logout(long lLoginID);

void CLIENT_SetDVRMessCallBack(fMessCallBack cbMessage, long dwUser);
int CLIENT_StartListenEx(long lLoginID);
int CLIENT_StopListen(long lLoginID);

long CLIENT_RealPlay(long lLoginID, int nChannelID, void* hWnd);
int CLIENT_SetRealDataCallBackEx(long lRealHandle, fRealDataCallBackEx cbRealData, long dwUser, unsigned dwFlag);
int CLIENT_StopRealPlay(long lRealHandle);

long CLIENT_PlayBackByTimeEx(long lLoginID, int nChannelID, NET_TIME* lpStartTime, NET_TIME* lpStopTime, void* hWnd,
                             fDownLoadPosCallBack cbDownLoadPos, long dwPosUser, fDataCallBack fDownLoadDataCallBack,
                             long dwDataUser);
int CLIENT_FastPlayBack(long lPlayHandle);
int CLIENT_StopPlayBack(long lPlayHandle);

long CLIENT_FindFile(long lLoginID, int nChannelId, int nRecordFileType, char* cardid, NET_TIME* time_start,
                     NET_TIME* time_end, int bTime, int waittime);
int CLIENT_FindNextFile(long lFindHandle, NET_RECORDFILE_INFO* lpFindData);
int CLIENT_FindClose(long lFindHandle);
int CLIENT_QueryRecordTime(long lLoginID, int nChannelId, int nRecordFileType, NET_TIME* tmStart, NET_TIME* tmEnd,
                           char* pchCardid, int* bResult, int waittime);

long CLIENT_StartSearchDevices(fSearchDevicesCB cbSearchDevices, void* pUserData, char* szLocalIp);
int CLIENT_StopSearchDevices(long lSearchHandle);

}  // extern "C"

static_assert(sizeof(NET_TIME) == 24, "NET_TIME layout");
static_assert(sizeof(NET_DEVICEINFO_Ex) == 100, "NET_DEVICEINFO_Ex layout");
static_assert(offsetof(NET_DEVICEINFO_Ex, nChanNum) == 64, "NET_DEVICEINFO_Ex layout");
static_assert(offsetof(DEVICE_NET_INFO_EX, szIP) == 4, "DEVICE_NET_INFO_EX layout");
static_assert(offsetof(DEVICE_NET_INFO_EX, nPort) == 68, "DEVICE_NET_INFO_EX layout");
static_assert(offsetof(DEVICE_NET_INFO_EX, szMac) == 200, "DEVICE_NET_INFO_EX layout");
static_assert(offsetof(DEVICE_NET_INFO_EX, szDeviceType) == 240, "DEVICE_NET_INFO_EX layout");
static_assert(offsetof(DEVICE_NET_INFO_EX, szSerialNo) == 364, "DEVICE_NET_INFO_EX layout");
static_assert(offsetof(DEVICE_NET_INFO_EX, szDevName) == 700, "DEVICE_NET_INFO_EX layout");
static_assert(offsetof(DEVICE_NET_INFO_EX, nHttpPort) == 796, "DEVICE_NET_INFO_EX layout");
static_assert(offsetof(DEVICE_NET_INFO_EX, wVideoInputCh) == 798, "DEVICE_NET_INFO_EX layout");
static_assert(offsetof(DEVICE_NET_INFO_EX, wRemoteVideoInputCh) == 800, "DEVICE_NET_INFO_EX layout");
