// The device-protocol client: everything a user of libkdspclient needs.
#pragma once

#include "kdsp/codecs.h"
#include "kdsp/endpoint.h"
#include "kdsp/request.h"
#include "kdsp/response.h"
#include "kdsp/service.h"
#include "kdsp/types.h"
#include "kdsp/window.h"
