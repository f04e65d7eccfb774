/*
 * Tests the single-document zip exchange. MakeArchive packs one file, CheckArchive validates an
 * archive without writing anything, and ExtractArchive writes its one entry to a destination path.
 * Archives are built both through the code under test and directly with libzip, including
 * hand-patched bytes, so that hostile shapes can be made. Every test works in a temporary root
 * that holds tempfiles, room and an outside.txt. Snapshot compares whole trees before and after a
 * call to prove that only the destination changed.
 */
#include "protocol/files/zip_archive.h"
#include "tests/support/desktop_fixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <list>
#include <map>
#include <random>
#include <sys/stat.h>
#include <zip.h>

namespace kestrel::files {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// Text-like bytes that deflate well, with some noise so that every byte matters.
std::string SampleDocument(std::size_t size) {
    // Fixed seed, so every run and every case of the same size get identical bytes.
    std::mt19937 random(42);
    std::string bytes;
    bytes.reserve(size);
    const std::string_view words = "the room shares a document 文档 ";
    // About one byte in four is random noise. The rest cycle through the phrase byte by byte, so
    // the multi-byte characters recur at stable positions.
    while (bytes.size() < size)
        bytes +=
            random() % 4 == 0 ? static_cast<char>(random()) : words[bytes.size() % words.size()];
    bytes.resize(size);
    return bytes;
}

// Short contents as they are, long ones by size and hash, so that a failure stays readable.
std::string Digest(const std::string& bytes) {
    // Contents of up to 64 bytes are compared literally; longer ones collapse to their size and
    // std::hash, so a mismatch prints one short line.
    if (bytes.size() <= 64)
        return bytes;
    return std::to_string(bytes.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>{}(bytes));
}

// Every file below `root` with its contents, to see that nothing else was written.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    // The recursive iterator does not descend through directory links by default, so a link is
    // recorded but never followed into.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // The link test comes first because is_regular_file follows links; a link to outside.txt
        // would otherwise be recorded as that file's contents.
        if (entry.is_symlink())
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            files[name] = Digest(ReadFile(entry.path()));
        else
            files[name] = "<folder>";
    }
    return files;
}

// Builds an archive with libzip directly, the way another program might.
class ArchiveBuilder {
public:
    // ZIP_TRUNCATE starts from an empty archive even if a file is already at the path.
    explicit ArchiveBuilder(const fs::path& path) {
        int error = 0;
        zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(zip_, nullptr) << error;
    }

    zip_uint64_t Add(const std::string& name, const std::string& bytes) {
        // A std::list never moves its elements, so the pointer handed to libzip stays valid until
        // Close. A freep of 0 tells libzip not to free the buffer.
        contents_.push_back(bytes);
        zip_source_t* source =
            zip_source_buffer(zip_, contents_.back().data(), contents_.back().size(), 0);
        const zip_int64_t index = zip_file_add(zip_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0) << zip_strerror(zip_);
        return static_cast<zip_uint64_t>(index);
    }

    void SetUnixType(zip_uint64_t index, zip_uint32_t mode) {
        // For ZIP_OPSYS_UNIX the file mode sits in the upper 16 bits of the external attributes.
        // For example, S_IFLNK | 0777 is shifted left by 16.
        EXPECT_EQ(zip_file_set_external_attributes(zip_, index, 0, ZIP_OPSYS_UNIX, mode << 16), 0);
    }

    void AddFolder(const std::string& name) { EXPECT_GE(zip_dir_add(zip_, name.c_str(), 0), 0); }

    // ASSERT_EQ inside a void helper only leaves Close, not the calling test.
    void Close() { ASSERT_EQ(zip_close(zip_), 0) << zip_strerror(zip_); }

private:
    zip_t* zip_ = nullptr;
    std::list<std::string> contents_; // libzip reads the buffers at close
};

// Little-endian, lowest byte first: 1000, which is 0x3E8, becomes E8 03 00 00 at offset, offset+1
// and so on.
void PutLittleEndian32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

class ZipArchiveTest : public ::testing::Test {
protected:
    // outside.txt sits beside tempfiles and room and must keep its contents in every test; the
    // link tests point at it.
    ZipArchiveTest() : root_(dir_.path().toStdString()) {
        fs::create_directories(root_ / "tempfiles");
        fs::create_directories(root_ / "room");
        WriteFile(root_ / "outside.txt", "must survive");
    }

    fs::path archive() const { return root_ / "tempfiles" / "doc.zip"; }
    fs::path destination() const { return root_ / "room" / "doc.doc"; }

    QTemporaryDir dir_;
    fs::path root_;
};

TEST_F(ZipArchiveTest, DocumentsSurviveARoundTripByteForByte) {
    struct Case {
        const char* name;
        std::size_t size;
    };
    // The cases cover an empty file, a single byte, a non-ASCII name and a file of exactly
    // kMaxSharedFileSize, which must pass. The hostile set checks that one byte more is refused.
    const Case cases[] = {{"report.doc", 200000},
                          {"空文件.txt", 0},
                          {"one byte.txt", 1},
                          {"at the limit.bmp", kMaxSharedFileSize}};
    for (const Case& c : cases) {
        const fs::path source = root_ / "mine" / c.name;
        const std::string bytes = SampleDocument(c.size);
        WriteFile(source, bytes);

        ASSERT_TRUE(MakeArchive(source, archive()).ok()) << c.name;
        // Only larger inputs are expected to shrink; for tiny ones the zip headers outweigh any
        // saving.
        if (c.size > 1000) {
            EXPECT_LT(fs::file_size(archive()), c.size) << c.name << ": not deflated";
        }
        // CheckArchive runs before extraction and must accept every archive that MakeArchive
        // produced.
        const ArchiveResult check = CheckArchive(archive());
        EXPECT_TRUE(check.ok()) << c.name << ": " << check.error;
        const ArchiveResult result = ExtractArchive(archive(), destination());
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error;
        EXPECT_EQ(ReadFile(destination()), bytes) << c.name;
    }
}

TEST_F(ZipArchiveTest, OurArchivesPassAnotherZipTool) {
    const fs::path source = root_ / "mine" / "report.doc";
    WriteFile(source, SampleDocument(50000));
    ASSERT_TRUE(MakeArchive(source, archive()).ok());

    QProcess test;
    // unzip -t tests every entry's data and CRC; a nonzero exit code means the tool rejected the
    // archive.
    test.start("unzip", {"-t", QString::fromStdString(archive().string())});
    ASSERT_TRUE(test.waitForFinished(30000));
    EXPECT_EQ(test.exitCode(), 0) << test.readAll().toStdString();

    QProcess list;
    // -Z -1 lists one name per line, so the archive must hold exactly one entry named after the
    // source file, with no folder part.
    list.start("unzip", {"-Z", "-1", QString::fromStdString(archive().string())});
    ASSERT_TRUE(list.waitForFinished(30000));
    EXPECT_EQ(list.readAllStandardOutput().toStdString(), "report.doc\n");

    QProcess extract;
    const fs::path out = root_ / "unzipped";
    extract.start("unzip", {"-q", QString::fromStdString(archive().string()), "-d",
                            QString::fromStdString(out.string())});
    ASSERT_TRUE(extract.waitForFinished(30000));
    EXPECT_EQ(ReadFile(out / "report.doc"), ReadFile(source));
    // symlink_status looks at the path itself, so a link there would not pass as a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "report.doc")));
}

TEST_F(ZipArchiveTest, MakingReplacesAnOldArchiveAndLeavesNoneOnFailure) {
    WriteFile(archive(), "an older archive");
    const fs::path source = root_ / "mine" / "notes.txt";
    WriteFile(source, "new notes");
    ASSERT_TRUE(MakeArchive(source, archive()).ok());
    ASSERT_TRUE(ExtractArchive(archive(), destination()).ok());
    EXPECT_EQ(ReadFile(destination()), "new notes");

    WriteFile(archive(), "an older archive");
    // A failed make must also delete the older archive at that path, not leave it for a later
    // extraction.
    EXPECT_FALSE(MakeArchive(root_ / "mine" / "missing.txt", archive()).ok());
    EXPECT_FALSE(fs::exists(archive()));
    EXPECT_FALSE(MakeArchive(root_ / "mine", archive()).ok()); // a folder
    EXPECT_FALSE(fs::exists(archive()));
}

// Each writes a hostile or broken archive at the given path.
struct HostileCase {
    // Label printed with each failure so the failing case can be told apart.
    const char* what;
    const char* reason; // a part of the error text that tells why it was refused
    // Receives the archive path and the test root, so cases can point at outside.txt or build a
    // sound archive first.
    std::function<void(const fs::path&, const fs::path& root)> write;
};

// Each reason must appear in both CheckArchive's and ExtractArchive's error text.
const HostileCase kHostile[] = {
    {"two entries", "文件数不是一个: 2",
     [](const fs::path& path, const fs::path&) {
         ArchiveBuilder zip(path);
         zip.Add("a.txt", "first");
         zip.Add("b.txt", "second");
         zip.Close();
     }},
    {"an entry named ../x", "文件夹",
     [](const fs::path& path, const fs::path&) {
         ArchiveBuilder zip(path);
         zip.Add("../x", "escaped");
         zip.Close();
     }},
    {"an entry in a folder", "文件夹",
     [](const fs::path& path, const fs::path&) {
         ArchiveBuilder zip(path);
         zip.Add("sub/doc.doc", "nested");
         zip.Close();
     }},
    {"an entry named ..\\x", "文件夹",
     [](const fs::path& path, const fs::path&) {
         ArchiveBuilder zip(path);
         zip.Add("..\\x", "escaped");
         zip.Close();
     }},
    {"a folder entry", "文件夹",
     [](const fs::path& path, const fs::path&) {
         ArchiveBuilder zip(path);
         zip.AddFolder("docs");
         zip.Close();
     }},
    {"a folder by its attributes", "普通文件",
     [](const fs::path& path, const fs::path&) {
         ArchiveBuilder zip(path);
         // The entry name looks like a plain file; only the directory type in the attributes
         // reveals it.
         zip.SetUnixType(zip.Add("docs", ""), S_IFDIR | 0755);
         zip.Close();
     }},
    {"a link entry", "普通文件",
     [](const fs::path& path, const fs::path& root) {
         ArchiveBuilder zip(path);
         // A link entry stores its target as its data, here the absolute path of outside.txt.
         // Writing it as a link would let the destination reach outside the room.
         zip.SetUnixType(zip.Add("doc.doc", (root / "outside.txt").string()), S_IFLNK | 0777);
         zip.Close();
     }},
    {"a bomb over the limit", "超过字节数: 3008508",
     [](const fs::path& path, const fs::path&) {
         ArchiveBuilder zip(path);
         // Zero bytes deflate to a small archive, yet the size already exceeds the limit by one.
         zip.Add("bomb.txt", std::string(kMaxSharedFileSize + 1, '\0'));
         zip.Close();
     }},
    {"a bomb whose headers claim a small size", "超过字节数: 3008508",
     [](const fs::path& path, const fs::path&) {
         {
             ArchiveBuilder zip(path);
             // Four times the limit of a single repeated byte deflates to very little. After the
             // patch below, only the inflated byte count can show the real size.
             zip.Add("bomb.txt", std::string(4 * kMaxSharedFileSize, 'A'));
             zip.Close();
         }
         std::string bytes = ReadFile(path);
         // Uncompressed size of the local header (offset 22) and of the central directory
         // entry (offset 24 after its signature).
         ASSERT_EQ(bytes.substr(0, 4), std::string("PK\3\4"));
         // Both size fields then claim 1000 bytes, so a check that trusts the headers would accept
         // the bomb.
         PutLittleEndian32(bytes, 22, 1000);
         const std::size_t central = bytes.find(std::string("PK\1\2"));
         ASSERT_NE(central, std::string::npos);
         PutLittleEndian32(bytes, central + 24, 1000);
         WriteFile(path, bytes);
     }},
    {"a truncated archive", "无法打开压缩包",
     [](const fs::path& path, const fs::path& root) {
         WriteFile(root / "whole.txt", SampleDocument(100000));
         // A sound archive is made first so that only the cut differs. The source is removed
         // afterwards to keep it out of the snapshot.
         ASSERT_TRUE(MakeArchive(root / "whole.txt", path).ok());
         fs::remove(root / "whole.txt");
         const std::string bytes = ReadFile(path);
         // Halving the archive removes the central directory and end record, so it cannot be
         // opened at all.
         WriteFile(path, bytes.substr(0, bytes.size() / 2));
     }},
    {"an archive cut before its end record", "无法打开压缩包",
     [](const fs::path& path, const fs::path& root) {
         WriteFile(root / "whole.txt", SampleDocument(100000));
         ASSERT_TRUE(MakeArchive(root / "whole.txt", path).ok());
         fs::remove(root / "whole.txt");
         const std::string bytes = ReadFile(path);
         // Cutting 10 bytes damages only the end record, which sits last in the file.
         WriteFile(path, bytes.substr(0, bytes.size() - 10));
     }},
    {"damaged compressed data", "损坏",
     [](const fs::path& path, const fs::path& root) {
         WriteFile(root / "whole.txt", SampleDocument(100000));
         ASSERT_TRUE(MakeArchive(root / "whole.txt", path).ok());
         fs::remove(root / "whole.txt");
         std::string bytes = ReadFile(path);
         // Bytes 200 to 399 lie past the single entry's local header. The directory still reads,
         // but inflating the data fails.
         for (std::size_t i = 200; i < 400; ++i)
             bytes[i] = static_cast<char>(~bytes[i]);
         WriteFile(path, bytes);
     }},
    {"not a zip", "无法打开压缩包",
     [](const fs::path& path, const fs::path&) { WriteFile(path, "<html>not an archive</html>"); }},
    {"an empty file", "无法打开压缩包",
     [](const fs::path& path, const fs::path&) { WriteFile(path, ""); }},
    {"no file at all", "无法打开压缩包", [](const fs::path&, const fs::path&) {}},
};

TEST_F(ZipArchiveTest, HostileArchivesLeaveNothingBehindAndWriteNothingOutside) {
    for (const HostileCase& c : kHostile) {
        // The archive is removed first so that the case which writes nothing really has no file at
        // the path.
        fs::remove(archive());
        c.write(archive(), root_);
        // A document already at the destination must be removed by a failed extraction, not kept
        // or half-overwritten.
        WriteFile(destination(), "an earlier document");
        std::map<std::string, std::string> expected = Snapshot(root_);
        const ArchiveResult check = CheckArchive(archive());
        EXPECT_NE(check.error.find(c.reason), std::string::npos) << c.what << ": " << check.error;
        EXPECT_EQ(Snapshot(root_), expected) << c.what << ": checking wrote something";
        // Only CheckArchive must leave the tree untouched; after a failed ExtractArchive the one
        // expected change is the missing destination.
        expected.erase("room/doc.doc");

        const ArchiveResult result = ExtractArchive(archive(), destination());
        EXPECT_FALSE(result.ok()) << c.what;
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << c.what << ": " << result.error;
        // symlink_status also catches a dangling link left at the destination.
        EXPECT_FALSE(fs::exists(fs::symlink_status(destination()))) << c.what;
        EXPECT_EQ(Snapshot(root_), expected) << c.what;
    }
}

TEST_F(ZipArchiveTest, ALinkAtTheDestinationIsReplacedNotFollowed) {
    const fs::path source = root_ / "mine" / "report.doc";
    WriteFile(source, "the real document");
    ASSERT_TRUE(MakeArchive(source, archive()).ok());
    // The destination is a link to outside.txt before extraction starts.
    fs::create_symlink(root_ / "outside.txt", destination());

    ASSERT_TRUE(ExtractArchive(archive(), destination()).ok());
    // The link itself is replaced by a regular file, and the bytes never go through it to
    // outside.txt.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(destination())));
    EXPECT_EQ(ReadFile(destination()), "the real document");
    EXPECT_EQ(ReadFile(root_ / "outside.txt"), "must survive");
}

} // namespace
} // namespace kestrel::files
