// Creators of the archive kinds that the registry knows.
#pragma once

#include "video_archive/rec_store_settings.h"
#include "video_archive/video_arch2.h"

#define KV_DECLARE_REC_STORE_CREATOR(ns)                                                                \
    namespace ns {                                                                                      \
    boost::shared_ptr<video_arch2::AbstractRecStore> CreateRecStore(const RecStoreSettings& settings,   \
                                                                    int* err);                          \
    }

KV_DECLARE_REC_STORE_CREATOR(async_sqlite)
KV_DECLARE_REC_STORE_CREATOR(isapi)
KV_DECLARE_REC_STORE_CREATOR(dahua)
KV_DECLARE_REC_STORE_CREATOR(onvif)
KV_DECLARE_REC_STORE_CREATOR(kdsp_arch)
KV_DECLARE_REC_STORE_CREATOR(uniview)

#undef KV_DECLARE_REC_STORE_CREATOR
