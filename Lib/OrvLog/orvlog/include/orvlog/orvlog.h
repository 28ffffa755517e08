// Everything of the logging library in one include.
#pragma once

#include <orvlog/appender.h>
#include <orvlog/fileappender.h>
#include <orvlog/logcore.h>
#include <orvlog/logger.h>
#include <orvlog/logrecord.h>
#include <orvlog/logstream.h>
#include <orvlog/severity.h>
#include <orvlog/syslogappender.h>
#include <orvlog/udpappender.h>
