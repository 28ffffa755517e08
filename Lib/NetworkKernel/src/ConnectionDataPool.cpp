#include "NetworkKernel/ConnectionDataPool.h"

#include <algorithm>

#include "NetworkKernel/NetworkKernel.h"
#include "nk_log.h"
#include "utils/legacy/thread.h"

#define POOL_LOG(sev) CC_NK_LOG(sev) << "CConnectionDataPool::"

CConnectionDataPool::CConnectionDataPool()
    : kernel_(nullptr), kind_(0), maximum_(0), step_(0), count_(0), owner_(nullptr), searchStart_(0),
      closeCount_(0), closing_(0) {}

CConnectionDataPool::~CConnectionDataPool() {}

int CConnectionDataPool::Create(unsigned int maximum, unsigned int step, CNetworkKernel* kernel,
                                CConnectionDataPoolCallback* owner, unsigned int kind, const char* name) {
    if (maximum == 0 || !owner) {
        CC_NK_LOG(Error) << "CConnectionDataPool::Create: Check input params! Error!";
        return 0;
    }
    CMutexLocker lock(&lock_);
    maximum_ = maximum;
    step_ = step;
    owner_ = owner;
    kernel_ = kernel;
    kind_ = kind;
    count_ = 0;
    searchStart_ = 0;
    closing_ = 0;
    name_ = name ? name : (kind ? "input" : "output");
    if (step_ == 0) step_ = 16;
    if (step_ > maximum_) step_ = maximum_;
    if (!GrowConnectionPool()) {
        CC_NK_LOG(Error) << "CConnectionDataPool::Create(" << name_ << "): alloc connections failed!";
        return 0;
    }
    return 1;
}

int CConnectionDataPool::CanGrow() {
    if (closing_) return 0;
    if (count_ < maximum_) return 1;
    // Said by GetFreeConnection, one line a minute: asked again for every
    // connection that comes while the pool is full.
    return 0;
}

int CConnectionDataPool::GrowConnectionPool() {
    if (!CanGrow()) return 0;
    const uint32_t newCount = static_cast<uint32_t>(std::min<uint64_t>(maximum_, uint64_t(count_) + step_));
    const uint32_t oldCount = count_;
    slots_.resize(newCount);
    POOL_LOG(Debug) << "GrowConnectionPool(" << name_ << "): resize to " << newCount;
    for (uint32_t i = oldCount; i < newCount; ++i) {
        slots_[i] = std::make_shared<CConnectionData>();
        slots_[i]->SetNetworkKernel(kernel_);
        CCallbackNetworkKernel* cb = owner_->CreateCallbackNetworkKernel(slots_[i].get());
        if (!cb) {
            POOL_LOG(Error) << "GrowConnectionPool(" << name_ << "): CreateCallbackNetworkKernel failed";
            // The slots made by this growth are unusable: give their objects
            // back and drop them; older slots may be on live connections.
            for (uint32_t j = oldCount; j < i; ++j) {
                if (slots_[j]->m_lpCallback) owner_->DestroyCallbackNetworkKernel(slots_[j]->m_lpCallback);
            }
            slots_.resize(oldCount);
            return 0;
        }
        slots_[i]->m_lpCallback = cb;
        slots_[i]->m_lpNkCallback = cb;
    }
    count_ = newCount;
    return 1;
}

CConnectionData* CConnectionDataPool::FindFreeConnection(unsigned int from, unsigned int to) {
    for (unsigned int j = from; j < to && j < count_; ++j) {
        CConnectionData* c = slots_[j].get();
        if (c->m_dwFree.load() == 0) continue;
        searchStart_ = j + 1 < count_ ? j + 1 : 0;
        c->Reset();
        c->m_dwFree.exchange(0);
        return c;
    }
    return nullptr;
}

CConnectionData* CConnectionDataPool::GetFreeConnection() {
    for (;;) {
        CMutexLocker lock(&lock_);
        if (closing_) {
            POOL_LOG(Info) << "GetFreeConnection(" << name_ << "): Data pool is closing!";
            return nullptr;
        }
        CConnectionData* c = FindFreeConnection(searchStart_, count_);
        if (!c) c = FindFreeConnection(0, searchStart_);
        if (c) return c;
        if (!GrowConnectionPool()) {
            // A full pool says so once a minute: it is asked again for
            // every connection that comes meanwhile.
            uint64_t held = 0;
            const bool full = !closing_ && count_ >= maximum_;
            if (full && !fullLines_.Allow(&held)) return nullptr;
            if (full)
                POOL_LOG(Warning) << "CanGrow(" << name_ << "): resize limit reached " << maximum_
                                  << utils::LogRepeats(held);
            POOL_LOG(Error) << "GetFreeConnection(" << name_ << "): There are no free connections!"
                            << utils::LogRepeats(held);
            return nullptr;
        }
    }
}

bool CConnectionDataPool::MakeRoom() {
    CConnectionDataPoolCallback* owner = nullptr;
    {
        CMutexLocker lock(&lock_);
        if (closing_) return false;
        owner = owner_;
    }
    return owner && owner->MakeRoom();
}

void CConnectionDataPool::ForEachNonFreeConnection(boost::function<void(CConnectionData*)> fn) {
    CMutexLocker lock(&lock_);
    // The slots themselves: a list of those taken, pruned at every take,
    // cost a walk of every open connection for each new one.
    for (unsigned int j = 0; j < count_ && j < slots_.size(); ++j)
        if (slots_[j]->m_dwFree.load() == 0) fn(slots_[j].get());
}

void CConnectionDataPool::Destroy() {
    if (kernel_) kernel_->CloseDataPool(this);
}

void CConnectionDataPool::OnNetworkKernelCloseDataPool() { CloseAllConnections(); }

void CConnectionDataPool::LogSlot(const char* op, CConnectionData* c) {
    POOL_LOG(Debug) << op << "(" << name_ << "): left close count = " << closeCount_ << ", socket = " << c->m_iSocket
                    << ", sending = " << c->m_bSending << ", recving = " << c->m_bReceiving << " (conn " << c->Id()
                    << ")";
}

void CConnectionDataPool::CloseAllConnections() {
    std::vector<CConnectionData*> toClose;
    {
        CMutexLocker lock(&lock_);
        closeCount_ = 0;
        closing_ = 1;
        POOL_LOG(Trace) << "CloseAllConnections(" << name_ << ")";
        for (uint32_t i = 0; i < count_; ++i) {
            CConnectionData* c = slots_[i].get();
            c->m_lpNkCallback = this;
            if (c->m_dwFree.load() == 0) {
                ++closeCount_;
                toClose.push_back(c);
            }
        }
        POOL_LOG(Debug) << "CloseAllConnections(" << name_ << "): close count " << closeCount_;
        for (CConnectionData* c : toClose) LogSlot("CloseAllConnections", c);
    }
    if (toClose.empty()) {
        CloseComplete();
        return;
    }
    for (CConnectionData* c : toClose)
        if (c->m_dwFree.load() == 0 && kernel_) kernel_->CloseConnection(c);
}

void CConnectionDataPool::ProcessClosing() {
    if (closeCount_ > 0) --closeCount_;
    for (uint32_t i = 0; i < count_; ++i)
        if (slots_[i]->m_dwFree.load() == 0) LogSlot("OnClosingConnection", slots_[i].get());
    POOL_LOG(Debug) << "OnClosingConnection(" << name_ << "): left close count = " << closeCount_;
    if (closeCount_ == 0) CloseComplete();
}

void CConnectionDataPool::CloseComplete() {
    POOL_LOG(Trace) << "CloseComplete(" << name_ << ")";
    if (!kernel_ || kernel_->SetUserCallbackCompleteEvent(this, 1, nullptr, kNkEventNone) == kNkEventNone) {
        // No kernel turn to wait for: finish now rather than never.
        POOL_LOG(Warning) << "CloseComplete(" << name_ << "): no kernel event, completing at once";
        OnUserCallbackComplete(1, nullptr);
    }
}

void CConnectionDataPool::OnUserCallbackComplete(unsigned int, CallbackUserData*) {
    CConnectionDataPoolCallback* owner = owner_;
    if (!owner) return;
    DeleteData();
    owner_ = nullptr;
    owner->DestroyDataPoolComplete();
}

void CConnectionDataPool::DeleteSlots(size_t upTo) {
    for (size_t i = 0; i < upTo && i < slots_.size(); ++i) {
        CConnectionData* c = slots_[i].get();
        if (!c) continue;
        if (kernel_) kernel_->DeallocSocket(c);
        if (c->m_lpCallback) {
            CCallbackNetworkKernel* cb = c->m_lpCallback;
            if (owner_) owner_->DestroyCallbackNetworkKernel(cb);
            c->m_lpCallback = nullptr;
            if (c->m_lpNkCallback == cb) c->m_lpNkCallback = nullptr;
        }
    }
}

void CConnectionDataPool::DeleteData() {
    DeleteSlots(slots_.size());
    CMutexLocker lock(&lock_);
    slots_.clear();
    count_ = 0;
    searchStart_ = 0;
    kernel_ = nullptr;
}

// ---- kernel events while closing

void CConnectionDataPool::NKOnOutConnection(CConnectionData* c, unsigned int ok) {
    POOL_LOG(Trace) << "NKOnOutConnection: Enter";
    if (ok) {
        POOL_LOG(Debug) << "NKOnOutConnection: Close connection! Connected.";
        if (c->m_lpCallback) c->m_lpCallback->NKOnOutConnection(c, 1);
        if (kernel_) kernel_->CloseConnection(c);
    } else {
        POOL_LOG(Warning) << "NKOnOutConnection: Can't connect";
        if (c->m_lpCallback) c->m_lpCallback->NKOnOutConnection(c, 0);
        ProcessClosing();
    }
    POOL_LOG(Trace) << "NKOnOutConnection: Pool closing leave";
}

void CConnectionDataPool::NKOnInConnection(CConnectionData*) {
    POOL_LOG(Trace) << "NKOnInConnection: Pool closing! Before closing data pool better close listen!";
}

int CConnectionDataPool::NKOnRecvOperationComplete(CConnectionData* c, unsigned char* data, unsigned int len) {
    POOL_LOG(Trace) << "NKOnRecvOperationComplete";
    return c->m_lpCallback ? c->m_lpCallback->NKOnRecvOperationComplete(c, data, len) : 0;
}

int CConnectionDataPool::NKOnSendOperationComplete(CConnectionData* c) {
    POOL_LOG(Trace) << "NKOnSendOperationComplete";
    return c->m_lpCallback ? c->m_lpCallback->NKOnSendOperationComplete(c) : 0;
}

int CConnectionDataPool::NKOnUserOperationComplete(CConnectionData* c, unsigned int id, void* data) {
    if (c->m_dwFree.load() != 0) return 1;
    POOL_LOG(Trace) << "NKOnUserOperationComplete(" << name_ << ")!";
    return c->m_lpCallback ? c->m_lpCallback->NKOnUserOperationComplete(c, id, data) : 0;
}

void CConnectionDataPool::NKOnClosingConnection(CConnectionData* c) {
    POOL_LOG(Trace) << "NKOnClosingConnection(" << name_ << "): Close connection!";
    if (c->m_lpCallback) c->m_lpCallback->NKOnClosingConnection(c);
    ProcessClosing();
}
