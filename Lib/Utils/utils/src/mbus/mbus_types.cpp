#include <ostream>


#include "utils/mbus/addr.h"
#include "utils/mbus/msg.h"
#include "utils/mbus/msg_container.h"
#include "utils/mbus/params.h"
#include "utils/mbus/result.h"

namespace utils {
namespace mbus {

const Addr kBcastAddr;
const boost::optional<unsigned long> GroupParams::kUnlimited;

std::ostream& operator<<(std::ostream& os, const Result& r) {
    if (r.GetError() == kSuccess) return os << "success";
    return os << "fail: error " << static_cast<int>(r.GetError());
}

namespace detail {

const char* const kAutoUniqueNamePrefix = "@";

std::string MakeUniqueName(const boost::string_view& stem, unsigned long long n) {
    std::string name(kAutoUniqueNamePrefix);
    name.append(stem.data(), stem.size());
    name += '-';
    name += std::to_string(n);
    return name;
}

}  // namespace detail

void Msg::CheckNotMutable() const {
    if (IsMutable()) throw std::runtime_error("Unsafe access to the mutable data");
}

const Json::Value& Msg::GetJsonData() const {
    const Json::Value* v = GetData<const Json::Value>();
    return v ? *v : Json::Value::nullSingleton();
}

Json::Value Msg::GetJsonDataCopy() const {
    RdLockData();
    try {
        Json::Value copy;
        const void* p = RawData();
        if (p && detail::SameType(GetDataTypeInfo(), typeid(Json::Value))) {
            copy = *static_cast<const Json::Value*>(p);
        }
        RdUnlockData();
        return copy;
    } catch (...) {
        RdUnlockData();
        throw;
    }
}

std::uint64_t MsgContainer::EvalMemoryUsage() const {
    std::uint64_t sum = 0;
    for (const detail::ExecData& item : queue_) sum += item.msg->GetSizeHint();
    return sum;
}

}  // namespace mbus
}  // namespace utils
