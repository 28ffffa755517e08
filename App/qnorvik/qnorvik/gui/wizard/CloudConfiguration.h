// A server configuration kept in the cloud turned into this machine's
// settings (the restore and copy roads of the setup wizard). Only the
// devices (webcams, IP cameras, DVRs and their id generators), the archives,
// the analytics section and the server name come from the cloud document;
// everything else stays this machine's: window and start-up options, the
// account, "network" (the cloud API address and the proxy), "localView",
// "system", "debug", "localEvents" and "externalModules". No
// hardware-acceleration section is kept. Pure function, any thread.
#pragma once

#include <string>

#include <QString>

#include "qnorvik/ApplicationSettings.h"

// False (with *error naming the reason, *out unchanged) when the content is
// no JSON object or a member has a type the loader cannot use. The
// document's own account, which is not taken, goes to *cloudAccount when
// that is not null.
bool ConvertCloudConfiguration(const std::string& content, const QString& serverName, const ApplicationSettings& old,
                               ApplicationSettings* out, std::string* error,
                               ApplicationSettings::Profile* cloudAccount = nullptr);
