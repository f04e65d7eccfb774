/*
 * Creates and reads single-entry zip archives with libzip. MakeArchive writes one deflated entry
 * marked as a regular Unix file. The three readers open with consistency checks and all go through
 * ExpandOneEntry, which checks entry count, name, type, encryption and expanded size, then streams
 * inflated bytes to a sink: a freshly created file for ExtractArchive, nothing for CheckArchive,
 * and a header buffer plus byte count for CheckPictureArchive. Each libzip and stdio handle is
 * held by a unique_ptr whose deleter releases it on every early return.
 */
#include "protocol/files/zip_archive.h"

#include "protocol/files/bmp_header.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <vector>
#include <zip.h>

namespace kestrel::files {

namespace fs = std::filesystem;

namespace {

struct ZipCloser {
    // Discarding writes nothing, which suits both reading and abandoning a half-built archive;
    // MakeArchive releases the handle once zip_close succeeds.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string OpenError(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Receivers refuse entry names with a folder part; a backslash is an ordinary character in a
// Linux file name but a folder separator to others.
std::string EntryNameFor(const fs::path& source) {
    // Only the file-name part is kept, so the entry never carries the source's folders.
    std::string name = source.filename().string();
    for (char& c : name)
        if (c == '\\')
            c = '_';
    return name;
}

bool IsRegularFileEntry(zip_t* archive) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // Attributes that cannot be read count as not regular; index 0 is the only entry, which
    // ExpandOneEntry has already required.
    if (zip_file_get_external_attributes(archive, 0, 0, &system, &attributes) != 0)
        return false;
    // Unix archivers keep the file type in the upper 16 bits; other systems are checked only for
    // the DOS directory bit.
    if (system == ZIP_OPSYS_UNIX) {
        const zip_uint32_t type = (attributes >> 16) & S_IFMT;
        return type == 0 || type == S_IFREG; // 0: the archiver recorded no type
    }
    constexpr zip_uint32_t kDosDirectory = 0x10;
    return (attributes & kDosDirectory) == 0;
}

// Receives the expanded bytes piece by piece; false when they could not be kept.
using EntrySink = std::function<bool(const char* bytes, std::size_t count)>;

// Checks the entry and hands its expanded bytes to `sink` (nowhere when empty), counting them
// against the limit.
std::string ExpandOneEntry(zip_t* archive, const EntrySink& sink) {
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    // Also refuses -1, which libzip returns on error.
    if (entries != 1)
        return "压缩包中的文件数不是一个: " + std::to_string(entries);
    zip_stat_t stat;
    if (zip_stat_index(archive, 0, 0, &stat) != 0)
        return std::string("压缩包已损坏: ") + zip_strerror(archive);
    // A name libzip does not report is treated as empty and passes the folder check.
    const std::string_view name = (stat.valid & ZIP_STAT_NAME) ? stat.name : "";
    if (name.find_first_of("/\\") != std::string_view::npos)
        return "压缩包中的文件名含文件夹: " + std::string(name);
    if (!IsRegularFileEntry(archive))
        return "压缩包中的不是普通文件: " + std::string(name);
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        return "压缩包已加密: " + std::string(name);
    const std::string tooLarge = "压缩包中的文件超过字节数: " + std::to_string(kMaxSharedFileSize);
    // The header's size only lets an obvious bomb fail early; the count below is what holds.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > kMaxSharedFileSize)
        return tooLarge;

    const std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive, 0, 0));
    if (!entry)
        return std::string("无法读取压缩包: ") + zip_strerror(archive);
    std::uint64_t expanded = 0;
    // Entries are inflated through this 64 KiB buffer, so memory stays fixed however large the
    // entry claims to be.
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t count = zip_fread(entry.get(), buffer, sizeof buffer);
        if (count < 0)
            return std::string("压缩包已损坏: ") + zip_file_strerror(entry.get());
        // A read of zero bytes is the end of the entry, and the only way this loop succeeds.
        if (count == 0)
            return {};
        expanded += static_cast<std::uint64_t>(count);
        // Counted before the sink is called, so the chunk that crosses the limit is never handed
        // on.
        if (expanded > kMaxSharedFileSize)
            return tooLarge;
        if (sink && !sink(buffer, static_cast<std::size_t>(count)))
            return "无法写入文件: " + std::string(name);
    }
}

ZipHandle OpenForReading(const fs::path& archive, std::string* error) {
    int openError = 0;
    // The error code is written only when opening fails, and the caller gets the text through
    // `error`.
    ZipHandle zip(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!zip)
        *error = "无法打开压缩包: " + archive.string() + ": " + OpenError(openError);
    return zip;
}

} // namespace

ArchiveResult MakeArchive(const fs::path& source, const fs::path& archive) {
    std::error_code ignored;
    // Any old archive is removed first so ZIP_EXCL below can create the new one; it is gone even
    // when the source check then fails.
    fs::remove(archive, ignored);
    if (!fs::is_regular_file(source, ignored))
        return {"不是文件: " + source.string()};

    int openError = 0;
    ZipHandle zip(zip_open(archive.c_str(), ZIP_CREATE | ZIP_EXCL, &openError));
    if (!zip)
        return {"无法建立压缩包: " + archive.string() + ": " + OpenError(openError)};
    zip_source_t* data = zip_source_file(zip.get(), source.c_str(), 0, -1);
    if (!data)
        return {"无法读取文件: " + source.string() + ": " + zip_strerror(zip.get())};
    const zip_int64_t index =
        zip_file_add(zip.get(), EntryNameFor(source).c_str(), data, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        // Once added, the source belongs to the archive; it is freed here only because adding
        // failed.
        zip_source_free(data);
        return {std::string("无法建立压缩包: ") + zip_strerror(zip.get())};
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    // Mode 0644 with the regular-file type in the upper 16 bits, which IsRegularFileEntry accepts
    // on the receiving side.
    if (zip_set_file_compression(zip.get(), entry, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_external_attributes(zip.get(), entry, 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t{S_IFREG | 0644} << 16) != 0)
        return {std::string("无法建立压缩包: ") + zip_strerror(zip.get())};
    // zip_close writes a temporary file and renames it, so a failure leaves nothing behind.
    if (zip_close(zip.get()) != 0)
        return {"无法建立压缩包: " + archive.string() + ": " + zip_strerror(zip.get())};
    // A successful zip_close frees the archive, so the handle is released to keep the deleter from
    // discarding it again.
    zip.release();
    return {};
}

ArchiveResult ExtractArchive(const fs::path& archive, const fs::path& destination) {
    std::error_code ignored;
    // The old file is removed so the exclusive "wbx" open below can create it.
    fs::remove(destination, ignored);

    std::string openError;
    const ZipHandle zip = OpenForReading(archive, &openError);
    if (!zip)
        return {std::move(openError)};
    // "x": never through a link or over a file that appeared in the meantime.
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(destination.c_str(), "wbx"));
    if (!out)
        return {"无法建立文件: " + destination.string()};

    std::string error =
        ExpandOneEntry(zip.get(), [file = out.get()](const char* bytes, std::size_t count) {
            // A short write makes the sink fail, which ends expansion with a write error.
            return std::fwrite(bytes, 1, count, file) == count;
        });
    // Released so the deleter does not close twice; a close failure is reported only when nothing
    // failed earlier.
    if (std::fclose(out.release()) != 0 && error.empty())
        error = "无法写入文件: " + destination.string();
    if (!error.empty()) {
        // Any partly written file is deleted on every failure.
        fs::remove(destination, ignored);
        return {std::move(error)};
    }
    return {};
}

ArchiveResult CheckArchive(const fs::path& archive) {
    std::string error;
    const ZipHandle zip = OpenForReading(archive, &error);
    if (!zip)
        return {std::move(error)};
    // With no sink the entry is only inflated and counted.
    return {ExpandOneEntry(zip.get(), {})};
}

ArchiveResult CheckPictureArchive(const fs::path& archive) {
    std::string error;
    const ZipHandle zip = OpenForReading(archive, &error);
    if (!zip)
        return {std::move(error)};
    // The whole entry is inflated: its true size is what the header must agree with.
    std::vector<unsigned char> head;
    std::uint64_t size = 0;
    error = ExpandOneEntry(zip.get(), [&](const char* bytes, std::size_t count) {
        // Only the first kBmpHeaderBytes are kept, while `size` counts every byte: a first
        // 65536-byte chunk adds 138 bytes to head.
        const std::size_t wanted = std::min(count, kBmpHeaderBytes - head.size());
        head.insert(head.end(), bytes, bytes + wanted);
        size += count;
        return true;
    });
    if (!error.empty())
        return {std::move(error)};
    BmpCheck picture = ReadBmpHeader(head, size);
    // The BMP reason is empty on success, so the result is ok exactly when the header passed.
    return {std::move(picture.why)};
}

} // namespace kestrel::files
