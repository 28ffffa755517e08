// Upgrade of a legacy archive database and its fragment files to the current
// format, one version at a time. Each step and its version row are one
// transaction, so an upgrade that stopped part-way resumes at the step that
// did not finish. Runs on the creating thread before the archive exists.
#pragma once

#include <stdexcept>
#include <string>

#include <boost/shared_ptr.hpp>

namespace local_arc {
class DatabaseManager;
class FileManager;
}  // namespace local_arc

class ConvertArchiveError : public std::runtime_error {
public:
    explicit ConvertArchiveError(const std::string& what) : std::runtime_error(what) {}
};

// Throws ConvertArchiveError: "incorrect archive version" for a database
// newer than this library, "archive convertation error: ..." for a failed step.
void ConvertArchiveToLatestVersion(boost::shared_ptr<local_arc::DatabaseManager> databaseManager,
                                   boost::shared_ptr<local_arc::FileManager> fileManager);
