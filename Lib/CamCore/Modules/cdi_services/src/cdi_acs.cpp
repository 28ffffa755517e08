#include "cdi_services/cdi_acs.h"

#include <strings.h>

#include <sstream>
#include <stdexcept>

#include <boost/make_shared.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <json/reader.h>
#include <json/writer.h>

#include "cdi_services/service_settings.h"
#include "utils/http_request_helpers.h"
#include "utils/manual_reset_event.h"
#include "utils/multipart_http.h"
#include "utils/outbound_address.h"
#include "utils/url.h"

namespace cdi_acs {

#define ACS_LOG(sev, op) ORV_LOG(cdi_acs, ::orvlog::sev) << op << ": "

const char* const kPersonInfo = "person_info";
const char* const kPersonId = "person_id";
const char* const kPersonName = "name";
const char* const kGroup = "group";
const char* const kPassword = "password";
const char* const kValidTime = "valid_time";
const char* const kBeginTime = "begin_time";
const char* const kEndTime = "end_time";
const char* const kUserVerifyMode = "user_verify_mode";
const char* const kImageList = "image_list";
const char* const kImageList_Url = "url";
const char* const kDeviceSpecificPersonInfo = "device_specific_person_info";
const char* const kDeviceSpecificPersonInfo_localPersonId = "local_person_id";

namespace {

typedef utils::ClientCancelWrapper<utils::StreamSocketClient> Client;

const char* const kHikvisionDeleteEmployee = "ISAPI/AccessControl/UserInfo/Delete?format=json";
const char* const kHikvisionDeleteCapabilities = "ISAPI/AccessControl/UserInfoDetail/Delete/capabilities?format=json";
const char* const kHikvisionDeleteAllEmployee = "ISAPI/AccessControl/UserInfoDetail/Delete?format=json";
const char* const lHikvisionSearchEmployee = "ISAPI/AccessControl/UserInfo/Search?format=json";
const char* const kHikvisionDeleteProcess = "ISAPI/AccessControl/UserInfoDetail/DeleteProcess?format=json";
const char* const kHikvisionUserInfoRecordRequest = "ISAPI/AccessControl/UserInfo/Record?format=json";
const char* const kHikvisionUserInfoModifyRequest = "ISAPI/AccessControl/UserInfo/Modify?format=json";
const char* const kHikvisionFDLibCount = "ISAPI/Intelligent/FDLib/Count?format=json";
const char* const kHikvisionFaceDataRecord = "ISAPI/Intelligent/FDLib/FaceDataRecord?format=json";
const char* const kHikvisionFDLibFDSetUp = "ISAPI/Intelligent/FDLib/FDSetUp?format=json";
const char* const kHikvisionFDLibType = "blackFD";

const int kRequestTimeoutMs = 10000;
const int kPictureTimeoutMs = 5000;
const int kSearchPageSize = 10;
const int kMaxProgressPolls = 12;

// The command's verification modes and the terminal's names for them.
const std::pair<const char*, const char*> kVerifyModes[] = {
    {"card", "card"},
    {"card&pw", "cardAndPw"},
    {"card|face", "cardOrFace"},
    {"card|face|fp", "cardOrFaceOrFp"},
    {"card|fp|pw", "cardOrFpOrPw"},
    {"card|pw", "cardOrPw"},
    {"card|face|pw", "cardOrfaceOrPw"},
    {"face", "face"},
    {"face&card", "faceAndCard"},
    {"face&fp", "faceAndFp"},
    {"face&fp&card", "faceAndFpAndCard"},
    {"face&pw", "faceAndPw"},
    {"face&pw&fp", "faceAndPwAndFp"},
    {"face|fp|card|pw", "faceOrFpOrCardOrPw"},
    {"face|face&card", "faceOrfaceAndCard"},
    {"fp", "fp"},
    {"fp&card", "fpAndCard"},
    {"fp&card&pw", "fpAndCardAndPw"},
    {"fp&pw", "fpAndPw"},
    {"fp|card", "fpOrCard"},
    {"fp|pw", "fpOrPw"},
    {"fp|face", "fpOrface"},
};

std::string Styled(const Json::Value& value) { return Json::StyledWriter().write(value); }

std::string Compact(const Json::Value& value) {
    std::string text = Json::FastWriter().write(value);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The text form of a person id for replies and logs: a string as it is, a
// number as its digits.
std::string IdText(const Json::Value& id) {
    std::string text;
    cdi_services::ReadText(id, &text);
    return text;
}

bool HttpApiRequest(Client* client, const std::string& method, const std::string& url, const Json::Value& body,
                    bool checkStatus, Json::Value& record) {
    ACS_LOG(Trace, "HttpApiRequest") << method << " url: " << utils::PrepareUrlForLogging(url);
    utils::HttpRequestParams params;
    params.headers.AddValue("Accept", "*/*");
    params.headers.AddValue("Content-Type", "application/json");
    if (!body.empty()) params.body = Styled(body);
    params.timeoutMs = kRequestTimeoutMs;
    std::ostringstream out;
    utils::HttpRequestStreamingResult callback(&out, true);
    utils::PerformHttpRequestWithCallback(client, method, url, params, &callback);
    const int code = callback.statusCode;
    std::string text = out.str();
    ACS_LOG(Trace, "HttpApiRequest") << "res code: " << code << ", " << text.size() << " bytes";
    record["http_code"] = code;
    try {
        if (code < 0) {
            record["net_error"] = "failed network connection to Url: '" + utils::PrepareUrlForLogging(url) + "'";
            ACS_LOG(Error, "HttpApiRequest") << method << " " << utils::PrepareUrlForLogging(url) << ": no answer";
            return false;
        }
        const bool accepted = isapi::CheckResponceContent(callback.response, text, checkStatus, record);
        if (code == 200 && accepted) return true;
        ACS_LOG(Error, "HttpApiRequest") << method << " " << utils::PrepareUrlForLogging(url) << " refused: HTTP " << code;
        return false;
    } catch (const std::exception&) {
        record["exception"] = "response parsing fail";
    }
    return false;
}

void AppendRecord(Json::Value& result, const Json::Value& record) {
    if (!result.isArray()) result = Json::Value(Json::arrayValue);
    result.append(record);
}

template <class F>
ErrorCodes Guarded(const char* op, Json::Value& result, ErrorCodes& code, F body) {
    try {
        body();
    } catch (const std::runtime_error& e) {
        ACS_LOG(Error, op) << op << " exception: " << e.what();
        if (!result.isObject()) result = Json::Value(Json::objectValue);
        result["exception"] = e.what();
    } catch (const std::exception& e) {
        ACS_LOG(Error, op) << op << " Error: " << e.what();
        if (!result.isObject()) result = Json::Value(Json::objectValue);
        result["exception"] = e.what();
    } catch (...) {
        ACS_LOG(Error, op) << op << " Error: Unknown! Base error handler";
        if (!result.isObject()) result = Json::Value(Json::objectValue);
        result["exception"] = "Unknown! Base error handler";
    }
    return code;
}

ErrorCodes DeletePerson(Client* client, const CloudRequest& request, const Json::Value& person, Json::Value& result) {
    ACS_LOG(Debug, "DeletePerson") << "DeletePerson start";
    ErrorCodes code = 400;
    Guarded("DeletePerson", result, code, [&] {
        const std::string url = request.cdiUrl + kHikvisionDeleteEmployee;
        Json::Value body;
        Json::Value entry(Json::objectValue);
        entry["employeeNo"] = person.isObject() ? person[kPersonId] : Json::Value();
        body["UserInfoDelCond"]["EmployeeNoList"].append(entry);
        ACS_LOG(Debug, "DeletePerson") << "person " << IdText(entry["employeeNo"]);
        if (HttpApiRequest(client, "PUT", url, body, false, result)) {
            result = Json::Value();
            code = 200;
        }
    });
    ACS_LOG(Debug, "DeletePerson") << "DeletePerson end";
    return code;
}

void UnrollAddPerson(Client* client, const CloudRequest& request, const Json::Value& person, Json::Value& scratch) {
    const std::string what = "Unroll Add person command for personId: " + Compact(person[kPersonId]);
    ACS_LOG(Debug, "UnrollAddPerson") << what;
    if (DeletePerson(client, request, person, scratch) == 200) {
        ACS_LOG(Debug, "UnrollAddPerson") << what << " success!";
    } else {
        ACS_LOG(Error, "UnrollAddPerson") << what << " fail!";
        ACS_LOG(Error, "UnrollAddPerson") << "Unroll http response: " << scratch.get("http_code", -1).asInt();
    }
}

// Collects the picture while counting: more than the cap stops the download.
class PictureCallback : public utils::AbstractSingleShotHttpRequestCallback {
public:
    explicit PictureCallback(std::string* out) : AbstractSingleShotHttpRequestCallback(true), out_(out) {}
    bool OnHeader(int status, const utils::HttpResponse& response) override {
        if (!AbstractSingleShotHttpRequestCallback::OnHeader(status, response)) return false;
        headSeen_ = status > 0;
        return status == 200;
    }
    bool OnData(const void* data, size_t size) override {
        if (!headSeen_) return false;
        if (out_->size() + size > kMaxFacePictureBytes) {
            tooLarge = true;
            return false;
        }
        out_->append(static_cast<const char*>(data), size);
        return true;
    }
    bool tooLarge = false;

private:
    std::string* out_;
    bool headSeen_ = false;
};

}  // namespace

namespace isapi {

bool GetJsonApiResponse(const std::string& body, Json::Value& record) {
    try {
        Json::Value value;
        Json::Reader reader;
        if (!reader.parse(body, value, false)) {
            ACS_LOG(Error, "ParseJsonResponse") << "Response parsing error ";
            ACS_LOG(Error, "GetJsonApiResponse") << "Response parsing error ";
            return false;
        }
        if (!value.empty()) record["http_response_json_content"] = value;
        return true;
    } catch (const std::runtime_error& e) {
        ACS_LOG(Error, "GetJsonApiResponse") << "Response parsing exception: " << e.what();
    }
    return false;
}

bool CheckJsonApiResponse(const std::string& body, Json::Value& record) {
    if (!GetJsonApiResponse(body, record)) {
        ACS_LOG(Error, "CheckJsonApiResponse") << "Response parsing error ";
        return false;
    }
    try {
        const Json::Value& status = static_cast<const Json::Value&>(record)["http_response_json_content"];
        if (!status.isObject()) return false;
        const Json::Value& code = status["statusCode"];
        const int statusCode = code.isNull() ? 0 : code.asInt();
        std::string text, sub;
        if (!cdi_services::ReadText(status["statusString"], &text) ||
            !cdi_services::ReadText(status["subStatusCode"], &sub))
            throw std::runtime_error("status texts are not plain values");
        return statusCode == 1 && strcasecmp(text.c_str(), "OK") == 0 && strcasecmp(sub.c_str(), "OK") == 0;
    } catch (const std::exception& e) {  // jsoncpp's conversion errors are logic errors
        ACS_LOG(Error, "CheckJsonApiResponse") << "Response parsing exception: " << e.what();
    }
    return false;
}

bool CheckResponceContent(const utils::HttpResponse& header, std::string& body, bool checkStatus, Json::Value& record) {
    std::string type;
    const bool haveType = header.Options()->Value("Content-type", &type, true);
    bool verdict = false;
    if (haveType && type == "application/json")
        verdict = checkStatus ? CheckJsonApiResponse(body, record) : GetJsonApiResponse(body, record);
    if (verdict) {
        ACS_LOG(Debug, "CheckResponseContent") << "Request success ";
        return true;
    }
    if (!record.isMember("http_response_json_content")) record["http_response_content"] = body;
    ACS_LOG(Error, "CheckResponseContent") << "Request FAIL! ";
    return false;
}

}  // namespace isapi

bool GetImage(Client* client, const std::string& url, std::string& picture, Json::Value& record, int timeoutMs) {
    picture.clear();
    if (!cdi_services::IsHttpUrl(url)) {
        ACS_LOG(Error, "GetImage") << "the picture address is not an http(s) URL";
        record["http_code"] = 400;
        record["http_response_content"] = "picture URL must be http or https";
        return false;
    }
    utils::HttpRequestParams params;
    params.headers.AddValue("Accept", "*/*");
    params.timeoutMs = timeoutMs;
    params.maxRedirects = 0;
    PictureCallback callback(&picture);
    utils::PerformHttpRequestWithCallback(client, "GET", url, params, &callback);
    int code = callback.statusCode;
    ACS_LOG(Debug, "GetImage") << "res code: " << code << " " << picture.size();
    std::string reason = callback.response.StatusPhrase();
    if (code == 200 && callback.tooLarge) {
        code = 413;
        reason = "picture larger than " + std::to_string(kMaxFacePictureBytes) + " bytes";
    } else if (code == 200 && callback.error != utils::AbstractHttpRequestCallback::HttpNoError) {
        code = -1;
        reason = "picture download incomplete";
    } else if (code == 200 && (picture.size() < 3 || static_cast<unsigned char>(picture[0]) != 0xFF ||
                               static_cast<unsigned char>(picture[1]) != 0xD8 ||
                               static_cast<unsigned char>(picture[2]) != 0xFF)) {
        code = 415;
        reason = "picture is not a JPEG";
    }
    if (code != 200) {
        record["http_code"] = code;
        record["http_response_content"] = reason;
        picture.clear();
    }
    return code == 200;
}

class HikvisionAcsExecutor::HikvisionAcsExecutorImpl : public BaseAcsExecutor {
public:
    explicit HikvisionAcsExecutorImpl(int pollIntervalMs) : pollIntervalMs_(pollIntervalMs) {
        // The command names the picture's address: the server's neighbourhood is out of its reach.
        utils::RestrictToOutboundAddresses(&pictureClient_, "acs.person.put");
    }
    ~HikvisionAcsExecutorImpl() override { Cancel(); }

    void Cancel() override {
        client_.Cancel();
        pictureClient_.Cancel();
        stopEvent_.Set();
    }

    ErrorCodes Execute(const CloudRequest& request, Json::Value& result) override {
        if (request.cmd == kAcsPersonPut) return ExecutePut(request, result);
        if (request.cmd == kAcsPersonDelete) return ExecuteDelete(request, result);
        if (request.cmd == kAcsPersonDeleteAll) return ExecuteDeleteAll(request, result);
        return 400;
    }

private:
    ErrorCodes ExecuteDelete(const CloudRequest& request, Json::Value& result) {
        ACS_LOG(Debug, "ExecuteDelete") << "ExecuteDelete start";
        const ErrorCodes code = DeletePerson(&client_, request, request.args, result);
        ACS_LOG(Debug, "ExecuteDelete") << "ExecuteDelete end";
        return code;
    }

    ErrorCodes ExecuteDeleteAll(const CloudRequest& request, Json::Value& result);
    bool SearchAll(const CloudRequest& request, Json::Value& result, Json::Value* list);
    ErrorCodes ExecutePut(const CloudRequest& request, Json::Value& result);

    utils::ManualResetEvent stopEvent_;
    Client client_;         // the terminal's
    Client pictureClient_;  // the face pictures'
    int pollIntervalMs_;
};

bool HikvisionAcsExecutor::HikvisionAcsExecutorImpl::SearchAll(const CloudRequest& request, Json::Value& result,
                                                              Json::Value* list) {
    const std::string searchId = boost::uuids::to_string(boost::uuids::random_generator()());
    int position = 0, numOfMatches = 0, totalMatches = 0, pages = 0;
    *list = Json::Value();
    for (;;) {
        Json::Value body;
        Json::Value& cond = body["UserInfoSearchCond"];
        cond["searchID"] = searchId;
        cond["searchResultPosition"] = position;
        cond["maxResults"] = kSearchPageSize;
        if (!HttpApiRequest(&client_, "POST", request.cdiUrl + lHikvisionSearchEmployee, body, false, result))
            return false;
        ++pages;
        const Json::Value page = result["http_response_json_content"];
        const Json::Value& search = page.isObject() ? page["UserInfoSearch"] : Json::Value::nullSingleton();
        // A page that adds nothing would be asked for again without end.
        if (!search.isObject()) return false;
        if (search.isMember("numOfMatches")) numOfMatches = search["numOfMatches"].isNull() ? 0 : search["numOfMatches"].asInt();
        if (search.isMember("totalMatches")) totalMatches = search["totalMatches"].isNull() ? 0 : search["totalMatches"].asInt();
        const Json::Value& persons = search["UserInfo"];
        if (list->isNull() || !persons.isArray()) {
            if (!persons.isNull() || list->isNull()) *list = persons;
        } else {
            for (const Json::Value& p : persons) list->append(p);
        }
        position += numOfMatches;
        if (position == totalMatches) {
            Json::Value done(Json::objectValue);
            done["UserInfoList"] = *list;
            result["http_response_json_content"] = done;
            return true;
        }
        if (numOfMatches <= 0 || position > totalMatches || totalMatches < 0 ||
            pages > (totalMatches + kSearchPageSize - 1) / kSearchPageSize + 1)
            return false;
    }
}

ErrorCodes HikvisionAcsExecutor::HikvisionAcsExecutorImpl::ExecuteDeleteAll(const CloudRequest& request,
                                                                            Json::Value& result) {
    ACS_LOG(Debug, "ExecuteDeleteAll") << "ExecuteDeleteAll start";
    ErrorCodes code = 400;
    bool early = false;
    Guarded("ExecuteDeleteAll", result, code, [&] {
        if (!HttpApiRequest(&client_, "GET", request.cdiUrl + kHikvisionDeleteCapabilities, Json::Value(), false,
                            result) ||
            !result["http_response_json_content"].isObject() ||
            !result["http_response_json_content"]["UserInfoDetail"].isObject()) {
            early = true;
            return;
        }
        const Json::Value capability = result["http_response_json_content"]["UserInfoDetail"];
        bool all = false, byList = false;
        const Json::Value& mode = capability["mode"];
        if (mode.isObject() && mode["@opt"].isString()) {
            std::istringstream parts(mode["@opt"].asString());
            for (std::string part; std::getline(parts, part, ',');) {
                if (part == "all") all = true;
                if (part == "byEmployeeNo") byList = true;
            }
        }
        if (!all && !byList) {
            result["error_comment"] = "Unsupported delete methods";
            early = true;
            return;
        }
        Json::Value body;
        if (all) {
            body["UserInfoDetail"]["mode"] = "all";
        } else {
            Json::Value list;
            if (!SearchAll(request, result, &list)) {
                result["error_comment"] = "Employee search fail, for delete all by employeeNo";
                early = true;
                return;
            }
            Json::Value employees;
            if (list.isArray())
                for (const Json::Value& p : list)
                    if (p.isObject() && p["employeeNo"].isString()) {
                        Json::Value e(Json::objectValue);
                        e["employeeNo"] = p["employeeNo"];
                        employees.append(e);
                    }
            ACS_LOG(Debug, "ExecuteDeleteAll") << "deleting " << employees.size() << " persons by employeeNo";
            body["UserInfoDetail"]["mode"] = "byEmployeeNo";
            body["UserInfoDetail"]["EmployeeNoList"] = employees;
        }
        if (!HttpApiRequest(&client_, "PUT", request.cdiUrl + kHikvisionDeleteAllEmployee, body, true, result)) {
            // A refused delete stays refused whatever the progress says.
            return;
        }
        code = 200;
        for (int poll = 0; poll < kMaxProgressPolls; ++poll) {
            ACS_LOG(Trace, "ExecuteDeleteAll") << "Delete All User by byEmployeeNo status request";
            Json::Value record;
            HttpApiRequest(&client_, "GET", request.cdiUrl + kHikvisionDeleteProcess, Json::Value(), false, record);
            const Json::Value& content = record["http_response_json_content"];
            const Json::Value& process =
                content.isObject() ? content["UserInfoDetailDeleteProcess"] : Json::Value::nullSingleton();
            if (!process.isObject() || !process["status"].isString()) {
                result = record;
                code = 400;
                return;
            }
            const std::string status = process["status"].asString();
            ACS_LOG(Trace, "ExecuteDeleteAll") << "DeleteProcess: " << status;
            if (status == "success") return;
            if (status == "failed") {
                result = record;
                code = 400;
                return;
            }
            if (status == "processing" && stopEvent_.WaitFor(pollIntervalMs_) == 0) return;
        }
    });
    if (early) return 400;
    if (code == 200) result = Json::Value();
    ACS_LOG(Debug, "ExecuteDeleteAll") << "ExecuteDeleteAll end";
    return code;
}

ErrorCodes HikvisionAcsExecutor::HikvisionAcsExecutorImpl::ExecutePut(const CloudRequest& request,
                                                                      Json::Value& result) {
    ACS_LOG(Debug, "ExecutePut") << "ExecutePut start";
    ErrorCodes code = 400;
    bool early = false;
    Guarded("ExecutePut", result, code, [&] {
        const bool update = request.args.get("update_only", false).asBool();
        const Json::Value person = request.args[kPersonInfo];
        if (!person.isObject()) throw std::runtime_error("person_info is not an object");
        const std::string idText = IdText(person[kPersonId]);
        ACS_LOG(Debug, "ExecutePut") << (update ? "update" : "add") << " person " << idText;
        const Json::Value& images = person[kImageList];
        const bool withPicture = images.isArray() && !images.empty();
        std::string picture, fdid;
        if (withPicture) {
            const Json::Value& first = images[0];
            std::string url;
            if (first.isObject()) cdi_services::ReadText(first[kImageList_Url], &url);
            Json::Value download(Json::objectValue);
            if (!GetImage(&pictureClient_, url, picture, download, kPictureTimeoutMs)) {
                AppendRecord(result, download);
                code = 421;
                early = true;
                return;
            }
            ACS_LOG(Trace, "ExecutePut") << "Image size: " << picture.size();
            Json::Value library(Json::objectValue);
            if (!HttpApiRequest(&client_, "GET", request.cdiUrl + kHikvisionFDLibCount, Json::Value(), true, library)) {
                AppendRecord(result, library);
                early = true;
                return;
            }
            const Json::Value& records = library["http_response_json_content"]["FDRecordDataInfo"];
            if (records.isArray())
                for (const Json::Value& r : records)
                    if (r.isObject() && r["faceLibType"].isString() && r["FDID"].isString()) {
                        fdid = r["FDID"].asString();
                        break;
                    }
        }
        Json::Value user(Json::objectValue);
        user["employeeNo"] = person[kPersonId];
        user["addUser"] = true;
        user["deleteUser"] = false;
        if (person.isMember(kPersonName)) user["name"] = person[kPersonName];
        if (person.isMember(kGroup)) user["belongGroup"] = person[kGroup];
        if (person.isMember(kPassword)) user["password"] = person[kPassword];
        const Json::Value& valid = person[kValidTime];
        if (!person.isMember(kValidTime)) {
            Json::Value v(Json::objectValue);
            v["beginTime"] = "2010-01-01T 00:00:00";
            v["endTime"] = "2040-12-31T 23:59:59";
            v["enable"] = false;
            v["timeType"] = "local";
            user["Valid"] = v;
        } else if (valid.isArray() && !valid.empty() && valid[0].isObject() && valid[0].isMember(kBeginTime)) {
            Json::Value v(Json::objectValue);
            v["beginTime"] = valid[0][kBeginTime];
            if (valid[0].isMember(kEndTime)) {
                v["endTime"] = valid[0][kEndTime];
                v["enable"] = true;
                v["timeType"] = "local";
            }
            user["Valid"] = v;
        } else {
            user["Valid"] = Json::Value();
        }
        const Json::Value& mode = person[kUserVerifyMode];
        if (mode.isString())
            for (const auto& m : kVerifyModes)
                if (mode.asString() == m.first) {
                    user["userVerifyMode"] = m.second;
                    break;
                }
        user["userType"] = "normal";
        user["maxOpenDoorTime"] = 0;
        user["closeDelayEnabled"] = false;
        user["doorRight"] = "1";
        Json::Value plan(Json::objectValue);
        plan["doorNo"] = 1;
        plan["planTemplateNo"] = "1";
        user["RightPlan"].append(plan);
        Json::Value body(Json::objectValue);
        body["UserInfo"] = user;
        Json::Value exchange(Json::objectValue);
        if (!HttpApiRequest(&client_, update ? "PUT" : "POST",
                            request.cdiUrl + (update ? kHikvisionUserInfoModifyRequest : kHikvisionUserInfoRecordRequest),
                            body, true, exchange)) {
            AppendRecord(result, exchange);
            early = true;
            return;
        }
        if (withPicture) {
            Json::Value face(Json::objectValue);
            face["faceLibType"] = kHikvisionFDLibType;
            face["FDID"] = fdid;
            face["FPID"] = person[kPersonId];
            face["name"] = person[kPersonName];
            face["bornTime"] = "1970-05-03";
            auto upload = boost::make_shared<utils::MultipartHttp::Request>();
            upload->request_method = update ? "PUT" : "POST";
            upload->url = request.cdiUrl + (update ? kHikvisionFDLibFDSetUp : kHikvisionFaceDataRecord);
            upload->params.timeoutMs = kRequestTimeoutMs;
            upload->params.authPrerequest = true;
            utils::MultipartHttp::Part record;
            record.form_field_name = "FaceDataRecord";
            record.content_type = "application/json";
            record.data = Compact(face);
            utils::MultipartHttp::Part image;
            image.form_field_name = "FaceImage";
            image.content_type = "image/jpeg";
            image.data = picture;
            upload->parts = {record, image};
            Json::Value status;
            std::ostringstream out;
            utils::HttpRequestStreamingResult callback(&out, true);
            const bool sent = utils::PerformMultipartSend(upload, utils::HttpProxyInfo(), &client_, status, &callback);
            const char* what = update ? "Update face record" : "Add face record";
            if (!sent) {
                Json::Value failed(Json::objectValue);
                failed["http_response_content"] = out.str();
                failed["http_multipart_status"] = status;
                ACS_LOG(Error, "ExecutePut") << what << " response: " << callback.statusCode;
                AppendRecord(result, failed);
                if (!update) UnrollAddPerson(&client_, request, person, exchange);
                code = 422;
                early = true;
                return;
            }
            Json::Value answer(Json::objectValue);
            bool accepted = isapi::CheckJsonApiResponse(out.str(), answer);
            if (accepted && !update) {
                const Json::Value& fpid = answer["http_response_json_content"]["FPID"];
                accepted = fpid.isString() && fpid.asString() == idText;
            }
            if (!accepted) {
                if (!update) {
                    Json::Value scratch;
                    UnrollAddPerson(&client_, request, person, scratch);
                }
                result = Json::Value(Json::objectValue);
                result["http_response_content"] = out.str();
                result["http_code"] = 200;
                code = 400;
                return;
            }
            ACS_LOG(Debug, "ExecutePut") << what << " SUCCESS!";
        }
        result = Json::Value(Json::objectValue);
        result[kPersonId] = idText;
        result[kDeviceSpecificPersonInfo][kDeviceSpecificPersonInfo_localPersonId] = idText;
        code = 200;
    });
    if (early) return code;
    ACS_LOG(Debug, "ExecutePut") << "ExecutePut end";
    return code;
}

HikvisionAcsExecutor::HikvisionAcsExecutor(int pollIntervalMs) : impl_(new HikvisionAcsExecutorImpl(pollIntervalMs)) {}

HikvisionAcsExecutor::~HikvisionAcsExecutor() = default;

void HikvisionAcsExecutor::Cancel() { impl_->Cancel(); }

ErrorCodes HikvisionAcsExecutor::Execute(const CloudRequest& request, Json::Value& result) {
    ACS_LOG(Debug, "Execute") << "Start Execute Request";
    const ErrorCodes code = impl_->Execute(request, result);
    ACS_LOG(Debug, "Execute") << "End Execute Request";
    return code;
}

}  // namespace cdi_acs
