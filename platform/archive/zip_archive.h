#pragma once
// ZIP archives (backups, form collections, the sample school) on libzip.
//
// Reading is guarded: before anything is written, every entry name is
// checked, and one bad entry refuses the whole extraction:
//   - "\" and "/" both separate folders (archives made on Windows use "\");
//   - refused: absolute names ("/x", "\x", "\\server\x"), drive letters
//     ("C:x"), any ".." part, links and other special files (Unix mode
//     bits or the Windows reparse-point attribute), and names that are
//     empty once "." parts are dropped;
//   - the entries are unpacked into a private folder made inside the target
//     (mode 0700, created exclusively; no file is opened through a link),
//     checked against their sizes and checksums, and only then moved into
//     place, one rename each. A failure before the moves leaves the target
//     as it was.
// Writing goes to a new file that replaces the archive only when complete.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <stdexcept>

typedef struct zip zip_t;

namespace kx {

class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks one entry name; the relative path with "/" separators (a folder
// entry keeps its trailing "/"), or empty with the reason in why.
QString SafeEntryPath(const QString& entryName, QString* why = nullptr);

class ZipWriter {
public:
    // Starts a new archive (an existing file is replaced on Close()).
    explicit ZipWriter(const QString& fileName);
    ~ZipWriter();  // discards an archive that was not closed
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void SetComment(const QString& comment);
    void AddFile(const QString& entryName, const QString& sourceFile);
    void AddData(const QString& entryName, const QByteArray& data);
    void AddFolder(const QString& entryName);
    // Adds the files of folder that match mask ("*.*" = every file), with
    // names relative to folder, below prefix when given; sub-folders when
    // recursive. Links are left out. Returns the number of files added.
    int AddByMask(const QString& folder, const QString& mask, bool recursive, const QString& prefix = {});
    // Writes the archive; throws ZipError when that failed.
    void Close();

private:
    zip_t* zip_ = nullptr;
    QString fileName_;
};

struct ZipEntryInfo {
    QString name;          // as stored (separators as found)
    std::uint64_t size = 0;
    bool isFolder = false;
    bool isLink = false;   // or another special file
};

class ZipReader {
public:
    // Throws ZipError when the file is missing or no ZIP archive.
    explicit ZipReader(const QString& fileName);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    QString Comment() const;
    QList<ZipEntryInfo> Entries() const;
    // Reads every entry through; false with the first damaged entry's name.
    bool Test(QString* damaged = nullptr) const;
    // The data of the entry of that name (separators "\" and "/" alike).
    QByteArray Read(const QString& entryName) const;
    // The entries that an extraction would refuse, each with its reason.
    QStringList Refusals() const;
    // Extracts every entry below targetFolder (created when missing); see
    // the top of this file. With overwrite false an existing file refuses
    // the extraction. Returns the number of files written. Throws ZipError.
    int ExtractAll(const QString& targetFolder, bool overwrite = true) const;
    // As ExtractAll, but only the files whose own names (the last part)
    // match one of the masks ("*" and "?", letters without regard to case),
    // taken mask by mask in the given order. With keepFolders false every
    // file goes straight into targetFolder under its own name; of equal
    // names the first found is taken. Every entry of the archive is still
    // checked first: one bad entry refuses the whole extraction.
    int ExtractMatching(const QString& targetFolder, const QStringList& masks, bool keepFolders) const;

    // Password for encrypted entries (traditional or AES); empty: none.
    void SetPassword(const QString& password);
    // Whether the first entry of the archive is encrypted.
    bool FirstEntryEncrypted() const;
    // Whether the first entry reads through, checksum included, with the
    // password set (an archive without entries: false).
    bool FirstEntryReadable() const;

private:
    zip_t* zip_ = nullptr;
    QString fileName_;
};

}  // namespace kx
