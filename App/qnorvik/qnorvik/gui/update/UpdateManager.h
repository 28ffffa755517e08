// UpdateManager: asks the cloud REST API for the latest release of the
// server program once at start and then every period, on a worker thread
// of its own, and emits the version received as three numbers.
// GetUpdateInfo compares such a version with the program's own.
//
// Threading: the manager lives on its worker thread from the end of its
// construction; CheckVersion and SetAplicationSettings may be called from
// any thread, the constructor, the destructor and GetUpdateInfo on the GUI
// thread only. Checks run one after the other. The destructor cancels a
// query under way instead of waiting for its answer; no signal comes after
// it has returned.
#pragma once

#include <memory>
#include <string>

#include <QObject>
#include <QString>

#include "qnorvik/ApplicationSettings.h"

class UpdateManager : public QObject {
    Q_OBJECT

public:
    enum Status_t { kNewVersion = 0, kUpToDate = 1, kNoInformation = 2 };
    static constexpr size_t kMaxVersionText = 64;
    struct UpdateInfo {
        int status = kNoInformation;
        QString text;  // rich text, a centred paragraph
        QString icon;  // resource path
    };

    UpdateManager(int periodMs, const ApplicationSettings& settings, QObject* parent);
    ~UpdateManager() override;

    // Takes the General and HttpProxy records (the API address, the proxy).
    void SetAplicationSettings(const ApplicationSettings& settings);
    static void GetUpdateInfo(unsigned major_, unsigned minor_, unsigned bugfix, UpdateInfo* info);

signals:
    void InitiateVersionChecking();
    void VersionReceived(unsigned major_, unsigned minor_, unsigned bugfix);
    // A check ended without a version (no answer within the request's own
    // time-out, a refused connection, an error answer); why in the user's
    // words, naming the update server and what to do.
    void VersionCheckFailed(const QString& why);

public slots:
    void CheckVersion();

private slots:
    void CheckVersionImpl();

private:
    // why: the log's words; shown: the user's.
    void Failed(const std::string& why, const QString& shown);
    static QString Unreachable(const std::string& apiUrl);
    static QString NoUsableAnswer(const std::string& apiUrl);
    struct Private;
    std::unique_ptr<Private> d_;
};
