// Bus messages: an immutable, reference-counted message with a type, the type
// and address an answer should use, and an optional payload of any type.
// One message object is shared by the poster, every queue that holds it and
// every handler that runs for it, possibly on several threads at once. A
// non-mutable payload is read-only; a mutable payload (MsgParams::SetMutable)
// is guarded by a reader-writer lock and must be reached through
// RdLockData/WrLockData, never through GetData.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

#include <boost/blank.hpp>
#include <boost/core/ref.hpp>
#include <boost/move/unique_ptr.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/type_index.hpp>
#include <boost/utility/string_view.hpp>
#include <json/value.h>

#include "utils/mbus/addr.h"
#include "utils/mbus/params.h"
#include "utils/mutex.h"

namespace utils {
namespace mbus {

class Msg {
public:
    Msg() = default;
    Msg(const Msg&) = delete;
    Msg& operator=(const Msg&) = delete;
    virtual ~Msg() = default;

    virtual boost::string_view GetType() const = 0;
    virtual boost::string_view GetResponseType() const { return boost::string_view(); }
    virtual Addr GetResponseAddr() const { return kBcastAddr; }
    // Declares the message processed (reaches a waiting sender, if any).
    virtual void SetProcessed() {}
    // Bytes counted against a group's memory limit.
    virtual std::uint64_t GetSizeHint() const { return 0; }
    virtual bool IsMutable() const { return false; }
    virtual const std::type_info& GetDataTypeInfo() const = 0;
    virtual void* GetDataRawPtr() = 0;
    virtual void RdLockData() const {}
    virtual void RdUnlockData() const {}
    virtual void WrLockData() const {}
    virtual void WrUnlockData() const {}

    // Typed read without a lock: null when there is no payload of type T.
    // Throws std::runtime_error for a mutable message.
    template <typename T>
    const typename std::remove_const<T>::type* GetData() const;

    const Json::Value& GetJsonData() const;
    // Copies a JSON payload under the payload's read lock; allowed on mutable messages.
    Json::Value GetJsonDataCopy() const;

private:
    void CheckNotMutable() const;
    const void* RawData() const { return const_cast<Msg*>(this)->GetDataRawPtr(); }
};

namespace detail {

class Feature {
public:
    virtual ~Feature() = default;
};

// Lets a sender that waits for its message learn that a handler declared it processed.
class NotifFeature : public Feature {
public:
    virtual void SetProcessed() = 0;
};

struct FeatureKeyHash {
    std::size_t operator()(const boost::typeindex::stl_type_index& t) const { return t.hash_code(); }
};

class MultiFeaturedMsg : public Msg {
public:
    using FeatureMap = std::unordered_map<boost::typeindex::stl_type_index, boost::movelib::unique_ptr<Feature>,
                                          FeatureKeyHash>;

    // Attach features before the message is posted; the map has no lock.
    FeatureMap& GetFeatures() { return features_; }
    const FeatureMap& GetFeatures() const { return features_; }

protected:
    FeatureMap features_;
};

template <typename T, typename Lock>
struct DataHolder {
    explicit DataHolder(T&& d) : data(std::move(d)) {}
    explicit DataHolder(const T& d) : data(d) {}

    T data;
    mutable Lock lock;
};

template <typename Lock>
struct DataLockOps {
    static void RdLock(Lock& l) { l.LockShared(); }
    static void RdUnlock(Lock& l) { l.UnlockShared(); }
    static void WrLock(Lock& l) { l.Lock(); }
    static void WrUnlock(Lock& l) { l.Unlock(); }
};

template <>
struct DataLockOps<boost::blank> {
    static void RdLock(boost::blank&) {}
    static void RdUnlock(boost::blank&) {}
    static void WrLock(boost::blank&) {}
    static void WrUnlock(boost::blank&) {}
};

template <typename Holder>
class VarMsg;

template <typename T, typename Lock>
class VarMsg<DataHolder<T, Lock>> : public MultiFeaturedMsg {
public:
    template <typename U>
    VarMsg(const boost::string_view& type, U&& data, const MsgParams& params)
        : type_(type.data(), type.size()), respType_(params.GetRespType()),
          respAddr_(params.GetRespAddr()), holder_(std::forward<U>(data)) {}

    boost::string_view GetType() const override { return type_; }
    boost::string_view GetResponseType() const override { return respType_; }
    Addr GetResponseAddr() const override { return respAddr_; }
    void SetProcessed() override {
        auto it = features_.find(boost::typeindex::stl_type_index(typeid(NotifFeature)));
        if (it != features_.end() && it->second) {
            static_cast<NotifFeature*>(it->second.get())->SetProcessed();
        }
    }
    bool IsMutable() const override { return !std::is_same<Lock, boost::blank>::value; }
    const std::type_info& GetDataTypeInfo() const override { return typeid(T); }
    void* GetDataRawPtr() override { return &holder_.data; }
    void RdLockData() const override { DataLockOps<Lock>::RdLock(holder_.lock); }
    void RdUnlockData() const override { DataLockOps<Lock>::RdUnlock(holder_.lock); }
    void WrLockData() const override { DataLockOps<Lock>::WrLock(holder_.lock); }
    void WrUnlockData() const override { DataLockOps<Lock>::WrUnlock(holder_.lock); }

private:
    std::string type_;
    std::string respType_;
    Addr respAddr_;
    DataHolder<T, Lock> holder_;
};

template <typename T>
struct UnwrapPayload {
    using type = T;
};
template <typename T>
struct UnwrapPayload<boost::reference_wrapper<T>> {
    using type = typename std::remove_const<T>::type;
};

template <typename T>
struct PayloadType {
    using type = typename UnwrapPayload<typename std::remove_cv<
        typename std::remove_reference<T>::type>::type>::type;
};

template <typename T>
struct DisableIfMsgParamsT
    : std::enable_if<!std::is_same<typename PayloadType<T>::type, MsgParams>::value> {};

template <typename T>
const T& UnwrapRef(const boost::reference_wrapper<T>& r) {
    return r.get();
}
template <typename T>
T&& UnwrapRef(T&& v) {
    return std::forward<T>(v);
}

inline bool SameType(const std::type_info& a, const std::type_info& b) {
    return &a == &b || a == b || std::strcmp(a.name(), b.name()) == 0;
}

}  // namespace detail

template <typename T>
boost::shared_ptr<Msg> MakeMsg(const boost::string_view& type, T&& data, const MsgParams& params,
                               typename detail::DisableIfMsgParamsT<T>::type* = nullptr) {
    using P = typename detail::PayloadType<T>::type;
    if (params.IsMutable()) {
        using M = detail::VarMsg<detail::DataHolder<P, utils::SharedMutex>>;
        boost::shared_ptr<detail::MultiFeaturedMsg> m(
            new M(type, detail::UnwrapRef(std::forward<T>(data)), params));
        return m;
    }
    using M = detail::VarMsg<detail::DataHolder<P, boost::blank>>;
    boost::shared_ptr<detail::MultiFeaturedMsg> m(
        new M(type, detail::UnwrapRef(std::forward<T>(data)), params));
    return m;
}

template <typename T>
const typename std::remove_const<T>::type* Msg::GetData() const {
    using U = typename std::remove_const<T>::type;
    CheckNotMutable();
    const void* p = RawData();
    if (!p) return nullptr;
    if (!detail::SameType(GetDataTypeInfo(), typeid(U))) return nullptr;
    return static_cast<const U*>(p);
}

}  // namespace mbus
}  // namespace utils
