// The "file" driver: a local media file, or every file of a local folder in
// name order, played for ever as if it were a live camera. Packets go out at
// the moment their times say, stamped with wall-clock time.
//
// Files are read only under the configured media root (SetMediaRoot): the
// path is made canonical (links resolved) and must stay inside it. An entry
// that cannot be played (outside the root, hidden, a folder, not media) is
// skipped and reported once through the handler's NotifyError; the reader
// goes on with the next one.
//
// Threading: the constructor, Start, Stop and the destructor run on the
// owner's thread; the handler is called only from the source's reader
// thread. Stop returns after that thread has ended.
#pragma once

#include <memory>
#include <string>

#include <orvlog/logger.h>
#include <utils/manual_reset_event.h>

#include "device_db/media.h"

namespace vid_file_demux {

ORV_LOG_DECLARE_LOGGER(devdb_file);

// The folder that media-file URLs must stay under; empty (the default)
// refuses every file. Sources take the root in force when they are made.
void SetMediaRoot(const std::string& root);
std::string GetMediaRoot();

class Protocol : public device_db::MediaOnlyProtocol {
public:
    Protocol() : device_db::MediaOnlyProtocol({"file"}) {}
    boost::shared_ptr<device_db::media::Source> GetMediaSource(const device_db::media::SourceSettings& settings) override;
};

class MediaSource : public device_db::media::Source, private utils::Noncopyable {
public:
    explicit MediaSource(const device_db::media::SourceSettings& settings);
    ~MediaSource() override;

    // Throws "file_demux: already running" and "handler is null".
    void Start(const boost::shared_ptr<device_db::media::Handler>& handler) override;
    void Stop() override;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace vid_file_demux
