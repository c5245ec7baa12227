// Damaged plug-in files: the host looks at each before the dynamic loader does, and a file that would crash
// the loader is skipped with a log line; a start never ends there.
#include "framework/pluginhost.h"
#include "platform/elflibrary.h"
#include "testdoubles.h"

#include <QFile>
#include <QTemporaryDir>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

const QString kLibrary = QStringLiteral(KALUPTER_PLUGIN_DIR "/QVX_Accessibility_Plugin.so");

QByteArray original()
{
    QFile file(kLibrary);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

template <typename T> T read(const QByteArray& bytes, quint64 offset)
{
    T value;
    std::memcpy(&value, bytes.constData() + offset, sizeof value);
    return value;
}
template <typename T> void put(QByteArray* bytes, quint64 offset, const T& value)
{
    std::memcpy(bytes->data() + offset, &value, sizeof value);
}

// How loading a file ended, in a process of its own so that a crash of the loader cannot take the test along.
enum class Outcome { Loaded, Skipped, Died };

Outcome loadInChild(const QString& path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        PluginHost::instance().resetForTesting();
        const bool loaded = PluginHost::instance().loadLibrary(path);
        ::_exit(loaded ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return Outcome::Died;
    if (WIFEXITED(status) && WEXITSTATUS(status) <= 1)
        return WEXITSTATUS(status) == 0 ? Outcome::Loaded : Outcome::Skipped;
    return Outcome::Died;
}

class DamagedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto log = std::make_unique<RecordingSystemLog>();
        log_ = log.get();
        SystemLog::install(std::move(log));
        PluginHost::instance().resetForTesting();
        bytes_ = original();
        ASSERT_GT(bytes_.size(), 4096) << kLibrary.toStdString();
    }
    void TearDown() override
    {
        PluginHost::instance().resetForTesting();
        SystemLog::install(nullptr);
    }
    QString store(const QByteArray& bytes)
    {
        const QString path = dir_.filePath("QVX_Damaged_Plugin.so");
        QFile::remove(path);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        return path;
    }
    const ElfW(Ehdr) header() const { return read<ElfW(Ehdr)>(bytes_, 0); }
    // The offset of the first program header of a type.
    quint64 programHeader(unsigned type) const
    {
        for (unsigned i = 0; i < header().e_phnum; ++i) {
            const quint64 at = header().e_phoff + i * sizeof(ElfW(Phdr));
            if (read<ElfW(Phdr)>(bytes_, at).p_type == type)
                return at;
        }
        ADD_FAILURE() << "no program header of type " << type;
        return 0;
    }
    // The offset of the dynamic entry with a tag.
    quint64 dynamicEntry(long tag) const
    {
        const auto dynamic = read<ElfW(Phdr)>(bytes_, programHeader(PT_DYNAMIC));
        for (quint64 at = dynamic.p_offset; at < dynamic.p_offset + dynamic.p_filesz; at += sizeof(ElfW(Dyn))) {
            if (read<ElfW(Dyn)>(bytes_, at).d_tag == tag)
                return at;
        }
        ADD_FAILURE() << "no dynamic entry " << tag;
        return 0;
    }

    RecordingSystemLog* log_ = nullptr;
    QTemporaryDir dir_;
    QByteArray bytes_;
};

TEST_F(DamagedLibraryTest, TheUndamagedLibraryLoads)
{
    QString why;
    EXPECT_TRUE(ElfLibrary::looksLoadable(bytes_, &why)) << why.toStdString();
    EXPECT_EQ(loadInChild(store(bytes_)), Outcome::Loaded);
}

TEST_F(DamagedLibraryTest, DamageTheLoaderWouldTripOverIsSkippedWithOneLine)
{
    const quint64 load = programHeader(PT_LOAD);
    const quint64 dynamic = programHeader(PT_DYNAMIC);
    const quint64 lastLoad = [&] {
        quint64 last = load;
        for (unsigned i = 0; i < header().e_phnum; ++i) {
            const quint64 at = header().e_phoff + i * sizeof(ElfW(Phdr));
            if (read<ElfW(Phdr)>(bytes_, at).p_type == PT_LOAD)
                last = at;
        }
        return last;
    }();
    struct Case {
        const char* name;
        std::function<void(QByteArray*)> damage;
        const char* logged;
    };
    const Case cases[] = {
        {"empty", [](QByteArray* b) { b->clear(); }, "not a shared library"},
        {"cut inside the header", [](QByteArray* b) { b->truncate(40); }, "shorter than an ELF header"},
        {"cut inside the program headers", [&](QByteArray* b) { b->truncate(header().e_phoff + 60); },
         "program headers lie past the end"},
        {"cut in half", [](QByteArray* b) { b->truncate(b->size() / 2); }, "past the end of the file"},
        {"one byte short", [](QByteArray* b) { b->chop(1); }, "past the end of the file"},
        {"another machine", [](QByteArray* b) { put<ElfW(Half)>(b, offsetof(ElfW(Ehdr), e_machine), EM_S390); },
         "built for another machine"},
        {"program headers far away",
         [](QByteArray* b) { put<ElfW(Off)>(b, offsetof(ElfW(Ehdr), e_phoff), ElfW(Off)(1) << 40); },
         "program headers lie past the end"},
        {"a segment longer than the file",
         [&](QByteArray* b) { put<ElfW(Xword)>(b, lastLoad + offsetof(ElfW(Phdr), p_filesz), 1u << 30); },
         "segment lies past the end"},
        {"a segment in memory smaller than in the file",
         [&](QByteArray* b) { put<ElfW(Xword)>(b, load + offsetof(ElfW(Phdr), p_memsz), 16); },
         "larger in the file than in memory"},
        {"the dynamic section moved off its segment",
         [&](QByteArray* b) {
             put<ElfW(Addr)>(b, dynamic + offsetof(ElfW(Phdr), p_vaddr), ElfW(Addr)(1) << 36);
         },
         "not where it is loaded"},
        {"no dynamic section", [&](QByteArray* b) { put<ElfW(Word)>(b, dynamic, PT_NULL); }, "no dynamic section"},
        {"code that may not run",
         [&](QByteArray* b) {
             for (unsigned i = 0; i < header().e_phnum; ++i) {
                 const quint64 at = header().e_phoff + i * sizeof(ElfW(Phdr));
                 if (read<ElfW(Phdr)>(bytes_, at).p_flags & PF_X)
                     put<ElfW(Word)>(b, at + offsetof(ElfW(Phdr), p_flags), PF_R);
             }
         },
         "permissions do not fit"},
        {"the string table outside",
         [&](QByteArray* b) {
             put<ElfW(Addr)>(b, dynamicEntry(DT_STRTAB) + offsetof(ElfW(Dyn), d_un), ElfW(Addr)(1) << 36);
         },
         "string table lies outside"},
        {"a needed library's name outside",
         [&](QByteArray* b) {
             put<ElfW(Xword)>(b, dynamicEntry(DT_NEEDED) + offsetof(ElfW(Dyn), d_un), ElfW(Xword)(1) << 30);
         },
         "library name lies outside"},
        {"the relocations outside",
         [&](QByteArray* b) {
             put<ElfW(Xword)>(b, dynamicEntry(DT_RELASZ) + offsetof(ElfW(Dyn), d_un), ElfW(Xword)(1) << 30);
         },
         "relocation or start-up table lies outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray damaged = bytes_;
        c.damage(&damaged);
        const QString path = store(damaged);
        EXPECT_EQ(loadInChild(path), Outcome::Skipped);
        log_->lines.clear();
        EXPECT_FALSE(PluginHost::instance().loadLibrary(path));
        ASSERT_EQ(log_->lines.size(), 1) << log_->lines.join('\n').toStdString();
        EXPECT_TRUE(log_->lines[0].startsWith("Plug-in QVX_Damaged_Plugin skipped: "_L1)) << log_->lines[0].toStdString();
        EXPECT_TRUE(log_->lines[0].contains(QLatin1String(c.logged))) << log_->lines[0].toStdString();
    }

    // What is not a regular file is never opened by the loader.
    const QString folder = dir_.filePath("QVX_Folder_Plugin.so");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString fifo = dir_.filePath("QVX_Fifo_Plugin.so");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {folder, fifo}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(loadInChild(path), Outcome::Skipped);
    }
}

// Every cut and every flipped byte of the ELF header and the program headers: the library loads or is
// skipped, the process never dies. (The dynamic section's tables are checked by the cases above; a flipped
// code address inside it cannot be told from a good one without running the code.)
TEST_F(DamagedLibraryTest, NoTruncationOrFlippedHeaderByteEndsTheProcess)
{
    // Each variant is made when its turn comes: holding them all (hundreds of copies of the library) made
    // every fork copy half a gigabyte of page tables, minutes of system time on a busy machine.
    struct Variant {
        qsizetype length; // the cut, or the whole file
        qint64 at;        // the flipped byte, or -1
        char mask;
    };
    std::vector<Variant> variants;
    for (int i = 1; i < 64; ++i)
        variants.push_back({bytes_.size() * i / 64, -1, 0});
    const quint64 headersEnd = header().e_phoff + header().e_phnum * sizeof(ElfW(Phdr));
    // One flip per byte, the low bit, the high bit or all of them in turn: a field's small and large errors.
    const char masks[] = {char(0x01), char(0x80), char(0xff)};
    for (quint64 at = 0; at < headersEnd; ++at)
        variants.push_back({bytes_.size(), qint64(at), masks[at % 3]});
    int died = 0;
    for (const Variant& variant : variants) {
        QByteArray bytes = bytes_.left(variant.length);
        std::string name = "cut to " + std::to_string(variant.length);
        if (variant.at >= 0) {
            bytes[qsizetype(variant.at)] = char(bytes[qsizetype(variant.at)] ^ variant.mask);
            name = "byte " + std::to_string(variant.at) + " ^ " + std::to_string(quint8(variant.mask));
        }
        if (loadInChild(store(bytes)) == Outcome::Died) {
            ++died;
            ADD_FAILURE() << name << " ended the process";
        }
    }
    EXPECT_EQ(died, 0) << "of " << variants.size();
}

} // namespace
