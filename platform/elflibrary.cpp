/*
 * Judges from a file's bytes whether it is a complete shared library for the running program's
 * machine, without executing any of it. The checks run from the outside in: ELF header, program
 * headers, loaded segments, section headers, dynamic section. Each stage reads at offsets that an
 * earlier one has shown to lie in the file, so their order matters. The first problem ends the run
 * with its message. Symbols and needed libraries are not resolved, so the loader may still refuse
 * a file that passes.
 */
#include "platform/elflibrary.h"
#include "platform/regularfile.h"
#include <QFile>
#include <cstring>
#include <elf.h>
#include <link.h>
#include <optional>
#include <vector>

namespace ElfLibrary {

namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Dyn = ElfW(Dyn);
using Shdr = ElfW(Shdr);
using Addr = ElfW(Addr);

// Larger than any plug-in; a file past it is not read into memory to be looked at.
constexpr qint64 kMaxBytes = qint64(512) * 1024 * 1024;
// The address space one library may ask for.
constexpr quint64 kMaxSpan = quint64(1) << 32;

// Class, byte order and machine of the running program: a library must match them.
struct Host {
    unsigned char elfClass = 0;
    unsigned char data = 0;
    unsigned machine = 0;
};

// Read once from the program's own header. If that fails the fields stay 0, and a library built
// for a real machine no longer matches.
const Host& host()
{
    static const Host own = [] {
        Host h;
        QFile self(QStringLiteral("/proc/self/exe"));
        Ehdr header {};
        if (self.open(QIODevice::ReadOnly) && self.read(reinterpret_cast<char*>(&header), sizeof header) == sizeof header) {
            h.elfClass = header.e_ident[EI_CLASS];
            h.data = header.e_ident[EI_DATA];
            h.machine = header.e_machine;
        }
        return h;
    }();
    return own;
}

// offset + count * size <= limit, without overflow.
bool fits(quint64 offset, quint64 count, quint64 size, quint64 limit)
{
    // Has to come first: after it, limit - offset cannot wrap.
    if (offset > limit)
        return false;
    // Divides where a product could overflow: with offset 64, size 56 and limit 1000, 936 bytes
    // remain and count may be at most 16.
    if (size != 0 && count > (limit - offset) / size)
        return false;
    return true;
}

// Serves one run for one file: check adds to loads_ and never clears it. The byte array is held by
// reference and must outlive the checker.
class Checker {
public:
    explicit Checker(const QByteArray& file) : bytes_(file), size_(quint64(file.size())) {}

    bool run(QString* why)
    {
        const char* problem = check();
        if (problem && why)
            *why = QString::fromLatin1(problem);
        return problem == nullptr;
    }

private:
    // Copies the bytes because an offset in the file need not be aligned for T. It checks no
    // bounds; the caller has to do that first.
    template <typename T> T at(quint64 offset) const
    {
        T value;
        std::memcpy(&value, bytes_.constData() + offset, sizeof value);
        return value;
    }

    // The file offset of the `length` bytes at address `address`, when a loaded segment holds them from the file.
    std::optional<quint64> fileOffset(Addr address, quint64 length) const
    {
        // With p_vaddr 0x2000, p_offset 0x1000 and p_filesz 0x500, address 0x2100 and length 0x100
        // give 0x1100. Length 0x500 finds nothing there, since only 0x400 bytes remain. Memory
        // beyond p_filesz has no place in the file.
        for (const Phdr& load : loads_) {
            if (address < load.p_vaddr)
                continue;
            const quint64 inside = address - load.p_vaddr;
            if (inside <= load.p_filesz && length <= load.p_filesz - inside)
                return load.p_offset + inside;
        }
        return std::nullopt;
    }

    const char* check()
    {
        if (size_ < SELFMAG || std::memcmp(bytes_.constData(), ELFMAG, SELFMAG) != 0)
            return "not a shared library";
        if (size_ < sizeof(Ehdr))
            return "the file is shorter than an ELF header";
        const auto header = at<Ehdr>(0);
        // Comes before the other header fields are used, because Ehdr, Phdr and the rest have the
        // layout of the running program's class.
        if (header.e_ident[EI_CLASS] != host().elfClass || header.e_ident[EI_DATA] != host().data
            || header.e_machine != host().machine)
            return "the library is built for another machine";
        if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT)
            return "unknown ELF version";
        if (header.e_type != ET_DYN)
            return "not a shared library";
        // The program headers are stepped through by sizeof(Phdr), so the file must use the same
        // size.
        if (header.e_ehsize != sizeof(Ehdr) || header.e_phentsize != sizeof(Phdr) || header.e_phnum == 0)
            return "the ELF header is damaged";
        if (!fits(header.e_phoff, header.e_phnum, sizeof(Phdr), size_))
            return "the program headers lie past the end of the file (truncated?)";
        // The loader never reads the section headers, but they come last: where they are cut off, the file is.
        if (header.e_shoff != 0 && !fits(header.e_shoff, header.e_shnum, header.e_shentsize, size_))
            return "the section headers lie past the end of the file (truncated?)";

        std::optional<Phdr> dynamic;
        for (quint64 i = 0; i < header.e_phnum; ++i) {
            const auto segment = at<Phdr>(header.e_phoff + i * sizeof(Phdr));
            // Once this holds for the loaded segments, a range that fileOffset accepts lies wholly
            // within the file.
            if (segment.p_type != PT_NULL && !fits(segment.p_offset, 1, segment.p_filesz, size_))
                return "a segment lies past the end of the file (truncated?)";
            if (segment.p_type == PT_LOAD) {
                if (segment.p_filesz > segment.p_memsz)
                    return "a loaded segment is larger in the file than in memory";
                // Address and file offset must agree modulo the alignment because whole pages are
                // mapped: 0x3e10 and 0x2e10 differ by 0x1000, which suits an alignment of 0x1000.
                // The subtraction may wrap without harm, as the alignment is a power of two.
                if (segment.p_align > 1
                    && ((segment.p_align & (segment.p_align - 1)) != 0
                        || (segment.p_vaddr - segment.p_offset) % segment.p_align != 0))
                    return "a loaded segment is misaligned";
                if (!loads_.empty()) {
                    // In ascending order, comparing with the previous segment is enough. The test
                    // uses a difference so that address plus size cannot overflow.
                    const Phdr& before = loads_.back();
                    if (segment.p_vaddr < before.p_vaddr || segment.p_vaddr - before.p_vaddr < before.p_memsz)
                        return "the loaded segments overlap or are out of order";
                }
                loads_.push_back(segment);
            } else if (segment.p_type == PT_DYNAMIC) {
                if (dynamic)
                    return "two dynamic sections";
                dynamic = segment;
            }
        }
        if (loads_.empty())
            return "nothing to load";
        // The loader finds the headers in the first loaded page.
        if (loads_.front().p_offset != 0
            || loads_.front().p_filesz < header.e_phoff + quint64(header.e_phnum) * sizeof(Phdr))
            return "the headers are not loaded with the library";
        // A second pass, because a segment such as PT_PHDR can stand before the PT_LOAD that holds
        // it, and fileOffset needs loads_ complete.
        for (quint64 i = 0; i < header.e_phnum; ++i) {
            const auto segment = at<Phdr>(header.e_phoff + i * sizeof(Phdr));
            switch (segment.p_type) {
            case PT_DYNAMIC:
            case PT_NOTE:
            case PT_GNU_EH_FRAME:
            case PT_TLS:
            case PT_PHDR:
                // An empty result differs from every offset, so an address that no loaded segment
                // holds fails here too.
                if (segment.p_filesz > 0 && fileOffset(segment.p_vaddr, segment.p_filesz) != segment.p_offset)
                    return "a segment is not where it is loaded";
                break;
            case PT_GNU_RELRO:
                // This range describes memory and may reach beyond the part that comes from the
                // file, so no file offset is compared.
                if (!inMemory(segment.p_vaddr, segment.p_memsz))
                    return "a segment is not where it is loaded";
                break;
            default:
                break;
            }
        }
        if (const char* problem = checkSections(header))
            return problem;
        // The segments ascend, so the span runs from the first address to the end of the last one.
        // p_memsz is tested alone first, which keeps the subtraction from the limit from wrapping.
        const Phdr& last = loads_.back();
        if (last.p_memsz > kMaxSpan || last.p_vaddr - loads_.front().p_vaddr > kMaxSpan - last.p_memsz)
            return "the library asks for too much memory";
        if (!dynamic || dynamic->p_filesz < sizeof(Dyn))
            return "no dynamic section";
        if (fileOffset(dynamic->p_vaddr, dynamic->p_filesz) != dynamic->p_offset)
            return "the dynamic section is not where it is loaded";
        return checkDynamic(*dynamic);
    }

    const Phdr* loadHolding(Addr address) const
    {
        for (const Phdr& load : loads_) {
            // The address just past the segment does not belong to it.
            if (address >= load.p_vaddr && address - load.p_vaddr < load.p_memsz)
                return &load;
        }
        return nullptr;
    }

    // Whether the `length` bytes at `address` lie in a loaded segment's memory.
    bool inMemory(Addr address, quint64 length) const
    {
        // Here an empty range may lie exactly at a segment's end, hence <= where loadHolding has
        // <.
        for (const Phdr& load : loads_) {
            if (address >= load.p_vaddr && address - load.p_vaddr <= load.p_memsz
                && length <= load.p_memsz - (address - load.p_vaddr))
                return true;
        }
        return false;
    }

    // The section headers, where the file has them, say again where each loaded part of the file goes: a
    // damaged segment header (a shifted offset, a loaded segment whose type was lost) disagrees with them.
    const char* checkSections(const Ehdr& header) const
    {
        // Section headers are optional for loading, so a library without them passes.
        if (header.e_shoff == 0 || header.e_shnum == 0)
            return nullptr;
        // check measured the table with e_shentsize; only when that equals sizeof(Shdr) does its
        // result cover the reads below.
        if (header.e_shentsize != sizeof(Shdr))
            return "the section headers are damaged";
        for (quint64 i = 0; i < header.e_shnum; ++i) {
            const auto section = at<Shdr>(header.e_shoff + i * sizeof(Shdr));
            // Sections without SHF_ALLOC, such as debug information, are not loaded, and empty
            // ones take no room.
            if (!(section.sh_flags & SHF_ALLOC) || section.sh_size == 0)
                continue;
            // SHT_NOBITS sections such as .bss have memory but no bytes in the file, so only their
            // address range can be compared.
            const bool agrees = section.sh_type == SHT_NOBITS
                                    ? inMemory(section.sh_addr, section.sh_size)
                                    : fileOffset(section.sh_addr, section.sh_size) == section.sh_offset;
            if (!agrees)
                return "the segments and the sections disagree";
            // Code in a page that may not run, or data in one that may not be written, faults at once.
            const Phdr* load = loadHolding(section.sh_addr);
            if (!load || ((section.sh_flags & SHF_EXECINSTR) && !(load->p_flags & PF_X))
                || ((section.sh_flags & SHF_WRITE) && !(load->p_flags & PF_W)))
                return "a segment's permissions do not fit its sections";
        }
        return nullptr;
    }

    const char* checkDynamic(const Phdr& dynamic)
    {
        // A table's address and size come from separate dynamic entries; present is set by the
        // address alone.
        struct Table {
            Addr address = 0;
            quint64 size = 0;
            bool present = false;
        };
        Table strings, symbols, hash, gnuHash, rela, rel, plt, init, fini, preinit;
        std::vector<quint64> names; // offsets into the string table
        quint64 pltSize = 0;
        bool ended = false;
        // A remainder shorter than one entry is ignored.
        const quint64 count = dynamic.p_filesz / sizeof(Dyn);
        for (quint64 i = 0; i < count && !ended; ++i) {
            const auto entry = at<Dyn>(dynamic.p_offset + i * sizeof(Dyn));
            const auto value = quint64(entry.d_un.d_val);
            switch (entry.d_tag) {
            case DT_NULL: ended = true; break;
            // The size may come before or after the address, so each assignment keeps the half
            // already read.
            case DT_STRTAB: strings = {entry.d_un.d_ptr, strings.size, true}; break;
            case DT_STRSZ: strings.size = value; break;
            case DT_SYMTAB: symbols = {entry.d_un.d_ptr, 0, true}; break;
            case DT_HASH: hash = {entry.d_un.d_ptr, 0, true}; break;
            case DT_GNU_HASH: gnuHash = {entry.d_un.d_ptr, 0, true}; break;
            case DT_RELA: rela = {entry.d_un.d_ptr, rela.size, true}; break;
            case DT_RELASZ: rela.size = value; break;
            case DT_REL: rel = {entry.d_un.d_ptr, rel.size, true}; break;
            case DT_RELSZ: rel.size = value; break;
            case DT_JMPREL: plt = {entry.d_un.d_ptr, plt.size, true}; break;
            case DT_PLTRELSZ: pltSize = value; break;
            case DT_INIT_ARRAY: init = {entry.d_un.d_ptr, init.size, true}; break;
            case DT_INIT_ARRAYSZ: init.size = value; break;
            case DT_FINI_ARRAY: fini = {entry.d_un.d_ptr, fini.size, true}; break;
            case DT_FINI_ARRAYSZ: fini.size = value; break;
            case DT_PREINIT_ARRAY: preinit = {entry.d_un.d_ptr, preinit.size, true}; break;
            case DT_PREINIT_ARRAYSZ: preinit.size = value; break;
            // Only collected here, because the string table they point into may be given later.
            case DT_NEEDED:
            case DT_SONAME:
            case DT_RPATH:
            case DT_RUNPATH: names.push_back(value); break;
            default: break;
            }
        }
        // Joined after the loop, whichever of the two entries came first.
        plt.size = pltSize;
        // Readers of the dynamic section stop at DT_NULL and would run past its end without one.
        if (!ended)
            return "the dynamic section has no end";
        // Either style of hash table will do for finding symbols.
        if (!strings.present || !symbols.present || !(hash.present || gnuHash.present))
            return "the dynamic section lacks its tables";
        // A missing DT_STRSZ leaves the size at 0, which the next test refuses.
        const std::optional<quint64> stringsAt = fileOffset(strings.address, strings.size);
        if (!stringsAt || strings.size == 0)
            return "the string table lies outside the file";
        for (const quint64 name : names) {
            // A name must begin inside the table and end with a zero byte before the table does:
            // at offset 90 of 100 bytes, only the last 10 are searched.
            if (name >= strings.size || !std::memchr(bytes_.constData() + *stringsAt + name, 0, strings.size - name))
                return "a library name lies outside the string table";
        }
        // No size is gathered for these three, so only their first byte is required to come from
        // the file.
        for (const Table* table : {&symbols, &hash, &gnuHash}) {
            if (table->present && !fileOffset(table->address, 1))
                return "a symbol table lies outside the file";
        }
        // An absent or empty table needs no place in the file.
        for (const Table* table : {&rela, &rel, &plt, &init, &fini, &preinit}) {
            if (table->present && table->size != 0 && !fileOffset(table->address, table->size))
                return "a relocation or start-up table lies outside the file";
        }
        return nullptr;
    }

    const QByteArray& bytes_;
    const quint64 size_;
    // Loaded segments in ascending order without overlap, as check enforces while filling it.
    std::vector<Phdr> loads_;
};

} // namespace

bool looksLoadable(const QByteArray& file, QString* why)
{
    return Checker(file).run(why);
}

bool looksLoadable(const QString& path, QString* why)
{
    QFile file;
    QString error;
    if (!RegularFile::openForReading(file, path, &error)) {
        if (why)
            *why = error;
        return false;
    }
    if (file.size() > kMaxBytes) {
        if (why)
            *why = QStringLiteral("the file is too large for a plug-in");
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll signals an error only by returning fewer bytes, so the sizes are compared.
    if (bytes.size() != file.size()) {
        if (why)
            *why = QStringLiteral("cannot read the file: %1").arg(file.errorString());
        return false;
    }
    return looksLoadable(bytes, why);
}

} // namespace ElfLibrary
