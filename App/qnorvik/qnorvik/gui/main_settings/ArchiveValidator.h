// ArchiveValidator: keeps the information label beside an archive folder
// field and its size box current ("250 MB of 300 MB available", sizes in the
// unit that fits them, or what is wrong with the folder), offers the folder
// chooser and asks before risky values are accepted, naming what is wrong
// and what to change. validatePath is the desktop program's one check of an
// archive folder and size.
//
// The validator borrows its widgets (owned by the dialog it is bound to) and
// lives as long as its parent widget. GUI thread only: validatePath keeps a
// one-entry cache of the recordings' size per folder text in statics that
// no other thread may reach.
#pragma once

#include <QObject>
#include <QString>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

class ArchiveValidator : public QObject {
    Q_OBJECT

public:
    // The results of validatePath.
    enum Code {
        kUsable = 0,
        kNoParent = 1,     // the folder's parent does not exist
        kNotFolder = 2,    // not a directory, or the disk could not be queried
        kUnreadable = 3,
        kUnwritable = 4,
        kSizeTooLarge = 5  // the limit and the free space the server keeps do not fit in
                           // the space the archive may use
    };

    ArchiveValidator(QLineEdit* folder, QAbstractButton* browse, QSpinBox* sizeGb, QLabel* info, QWidget* parent);

    // The space the archive may use counts the recordings the folder already
    // holds ("archive.db", read once per folder text) and the free space.
    // *totalGb and *availableGb are written only when the disk was queried
    // (codes 0 and 5).
    static int validatePath(const QString& path, int sizeLimitGb, int* totalGb = nullptr, int* availableGb = nullptr);
    // The same in bytes.
    static int validatePathBytes(const QString& path, int sizeLimitGb, qint64* totalBytes, qint64* availableBytes);
    // validatePath for a folder its owner makes later (the setup wizard at
    // Finish): a folder not made yet is judged by the folder it goes in.
    static int validatePendingPath(const QString& path, int sizeLimitGb, qint64* totalBytes = nullptr,
                                   qint64* availableBytes = nullptr);
    // The largest size limit in whole GB that fits, with the free space the
    // server keeps, in `availableBytes` (free space and recordings) on a disk
    // of `totalBytes`; -1 when not even that free space fits.
    static qint64 LargestFittingGb(qint64 availableBytes, qint64 totalBytes);
    // The folder does not exist yet but the one it goes in does.
    static bool IsPending(const QString& path);
    // The label's text for a result of validatePath: the space available
    // (red when the limit does not fit in it), or in red what is wrong with
    // the folder `path`.
    static QString Describe(int code, qint64 availableBytes, qint64 totalBytes, const QString& path = QString());
    // A size in MB below 1 GB, else in GB (one decimal below 10 GB), rounded
    // down, in the program's language.
    static QString SizeInWords(qint64 bytes);
    // What is wrong with the folder for a failed code (1 to 4), naming the
    // folder that is missing or is not one; empty for the others.
    static QString Why(int code, const QString& path);
    // The Yes/No question before values that failed the check are used (No
    // is the default): what is wrong with the folder or size and what to
    // change. True for Yes.
    static bool ConfirmRiskyValues(QWidget* parent, const QString& path, int sizeLimitGb);
    // What is wrong with the folder or size and what to change (rich text);
    // empty when both are usable.
    static QString Problem(const QString& path, int sizeLimitGb);
    // That question's text (rich text).
    static QString RiskyValuesQuestion(const QString& path, int sizeLimitGb);

public slots:
    // Rewrites the label; true when the values are usable (code 0).
    bool Update();
    // Update(), or the user's Yes to using the values anyway.
    bool Check();
    // The folder chooser; returns its exec() result.
    int OnChangeArchivePath();

private:
    QLineEdit* folder_;
    QAbstractButton* browse_;
    QSpinBox* sizeGb_;
    QLabel* info_;
    QWidget* parent_;
};

// The directory-only folder chooser of archive folders, starting at `start`:
// the chosen folder's absolute path with native separators, or a null text
// when the user cancelled.
QString ChooseArchiveFolder(QWidget* parent, const QString& start);
