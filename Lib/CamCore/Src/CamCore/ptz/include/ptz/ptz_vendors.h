// The drivers of the vendors' HTTP interfaces: Hikvision ISAPI, Bosch
// rcp.xml, Dahua ptz.cgi and devVideoInput.cgi, Foscam CGIProxy.fcgi, and the
// EasyN, Tenvis and Microdigital CGI commands. Each is given the camera's
// base URL ("http[s]://[userinfo@]host[:port]/") and appends its paths.
// Threading as PtzDevice says; none holds a lock of its own but its link's.
#pragma once

#include <cstdint>
#include <string>

#include "ptz/ptz_device.h"

// Seconds between a Hikvision move and its stop.
extern int PTZ_DURATION;

class PtzDeviceHikvision : public PtzDevice {
public:
    PtzDeviceHikvision(const std::string& baseUrl, bool invert, const std::string& channel, bool panTilt, bool proxy);
    void Move(PtzMoveDirection direction) override;
    void Zoom(int step) override;
    std::string GetInfo() const override;
    void Interrupt() override { link_.Interrupt(); }
    // One move-and-stop cycle; the status of the first request.
    int SendCommand(int pan, int tilt, int zoom);

private:
    int speed_;
    std::string continuousUrl_;
    bool hasPanTilt_;
    ptz::HttpLink link_;
};

class PtzDeviceBosch : public PtzDevice {
public:
    PtzDeviceBosch(const std::string& baseUrl, bool inverted);
    void Move(PtzMoveDirection direction) override;
    void Zoom(int amount) override;
    std::string GetInfo() const override;
    void Interrupt() override { link_.Interrupt(); }
    // The zoom position, 0 when it cannot be read (*ok false then).
    int GetCurrentZoom(bool* ok = nullptr);

private:
    // One exchange: the status, the answer in *body.
    int Exchange(const std::string& payload, std::string* body);
    // Reads a position with the payload; false (logged) when it cannot.
    bool Read(const char* what, const std::string& payload, int* value);

    bool inverted_;
    ptz::HttpLink link_;
};

// The value of a Bosch rcp.xml answer: the last four hex digits of
// rcp.result.str (blanks removed). False (and an error line) when the text
// is not XML, has no such element or holds fewer than four digits.
bool ReadBoschValue(const std::string& body, int* value);
// Lower-case hex, at least four digits; negative values as 32-bit two's
// complement.
std::string BoschHexFromInt(int value);

class PtzDeviceDahua : public PtzDevice {
public:
    PtzDeviceDahua(const std::string& baseUrl, bool inverted, const std::string& channel, bool zoomEnabled);
    void Move(PtzMoveDirection direction) override;
    void Zoom(int amount) override;
    std::string GetInfo() const override;
    void Interrupt() override { link_.Interrupt(); }

private:
    std::string Url(const char* action, const std::string& code) const;

    std::string leftCommand_, rightCommand_, downCommand_, upCommand_;
    std::string channel_;
    bool zoomEnabled_;
    ptz::HttpLink link_;
};

// What a Dahua getFocusStatus answer holds: both texts empty when it lacks
// "status.Focus=" or "status.Zoom=".
struct DahuaFocusStatus {
    std::string focus;
    std::string zoom;
    double zoomValue = 0;  // the leading number of zoom (0 when none)
};
DahuaFocusStatus ReadDahuaFocusStatus(const std::string& body);

class PtzDeviceDahuaVf : public PtzDevice {
public:
    explicit PtzDeviceDahuaVf(const std::string& baseUrl);
    void Move(PtzMoveDirection direction) override;
    void Zoom(int amount) override;
    std::string GetInfo() const override;
    void Interrupt() override { link_.Interrupt(); }
    void AutoFocus();

private:
    ptz::HttpLink link_;
};

class PtzDeviceFoscamFi : public PtzDevice {
public:
    PtzDeviceFoscamFi(const std::string& baseUrl, bool inverted, bool zoomEnabled);
    void Move(PtzMoveDirection direction) override;
    void Zoom(int amount) override;
    std::string GetInfo() const override;
    void Interrupt() override { link_.Interrupt(); }

private:
    std::string Url(const std::string& command, bool forLog) const;

    std::string leftCommand_, rightCommand_, downCommand_, upCommand_;
    std::string user_, password_;
    bool zoomEnabled_;
    ptz::HttpLink link_;
};

// A camera that pans and tilts with a start command, a one-second pause and
// a stop command, and does not zoom: the EasyN and Tenvis drivers.
class PtzDeviceCgiPanTilt : public PtzDevice {
public:
    void Move(PtzMoveDirection direction) override;
    void Zoom(int) override {}
    std::string GetInfo() const override;
    void Interrupt() override { link_.Interrupt(); }

protected:
    // The four directions' codes, left and right (and up and down) swapped
    // when inverted.
    PtzDeviceCgiPanTilt(const std::string& baseUrl, bool inverted, const char* left, const char* right,
                        const char* up, const char* down, const char* name);
    virtual std::string StartUrl(const std::string& code) const = 0;
    virtual std::string StopUrl(const std::string& code) const = 0;

private:
    std::string leftCommand_, rightCommand_, downCommand_, upCommand_;
    const char* name_;
    ptz::HttpLink link_;
};

class PtzDeviceEasyN : public PtzDeviceCgiPanTilt {
public:
    PtzDeviceEasyN(const std::string& baseUrl, bool inverted);

private:
    std::string StartUrl(const std::string& code) const override;
    std::string StopUrl(const std::string& code) const override;
};

class PtzDeviceTenvis : public PtzDeviceCgiPanTilt {
public:
    PtzDeviceTenvis(const std::string& baseUrl, bool inverted);

private:
    std::string StartUrl(const std::string& code) const override;
    std::string StopUrl(const std::string& code) const override;
};

class PtzDeviceMD : public PtzDevice {
public:
    PtzDeviceMD(const std::string& baseUrl, bool inverted, const std::string& channel);
    void Move(PtzMoveDirection direction) override;
    void Zoom(int amount) override;
    std::string GetInfo() const override;
    void Interrupt() override { link_.Interrupt(); }
    uint16_t Weight() const { return weight_; }

private:
    uint16_t weight_ = 10;
    std::string leftCommand_, rightCommand_, downCommand_, upCommand_;
    std::string channel_;
    ptz::HttpLink link_;
};
