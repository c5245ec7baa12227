#pragma once
// A strict streaming reader of XML in Latin-1 bytes for files from outside: it checks well-formedness as it
// goes, refuses entity declarations and every entity but the five predefined ones, and bounds what one
// element may hold (nesting depth, attributes), so neither a huge nor a hostile file costs more than one
// linear pass in fixed memory.
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class XmlScanner {
public:
    enum class Token { StartElement, EndElement, Text, Other, EndDocument, Error };
    struct Limits {
        int maxDepth = 64;
        int maxAttributes = 64;
    };
    // read fills a buffer and returns the bytes read: 0 at the end, below 0 on an error.
    using Read = std::function<qint64(char* buffer, qint64 size)>;

    XmlScanner(Read read, Limits limits);
    // Names compared without the letter case of ASCII letters only: Unicode folding would let "ſet" stand
    // for "set".
    static bool sameName(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
            if (lower(a[i]) != lower(b[i]))
                return false;
        }
        return true;
    }
    Token next();

    // The element's name (StartElement, EndElement).
    std::string_view name() const { return name_; }
    // The value of an attribute of the element just started, its name compared without ASCII letter case;
    // empty when it has none.
    std::string_view attribute(std::string_view name) const;
    // A piece of character data (Text): consecutive pieces are one text. Appends at most room characters.
    void appendText(QString& out, qsizetype room) const;

    bool hasError() const { return !error_.isEmpty(); }
    QString errorString() const { return error_; }
    qint64 lineNumber() const;
    // Bytes of the source consumed so far.
    qint64 consumed() const { return base_ + qint64(pos_); }

private:
    enum class Step { Done, More, Failed };
    Token fail(const QString& message);
    bool fill();
    Step scanProlog(Token& token);
    Step scanMarkup(Token& token);
    Step scanText(Token& token);
    Step scanStartTag(Token& token);
    Step scanEndTag(Token& token);
    Step scanComment(size_t from);
    Step scanInstruction(size_t from);
    Step scanCData(Token& token);
    Step scanDoctype();
    Step scanReference(size_t at, char32_t& value, size_t& end);
    size_t skipSpace(size_t at) const;
    size_t nameEnd(size_t at) const;

    Read read_;
    Limits limits_;
    std::string buf_;
    size_t pos_ = 0;
    qint64 base_ = 0;   // offset of buf_[0] in the source
    qint64 lines_ = 1;  // line of buf_[0]
    size_t readSize_ = 1 << 20;
    bool eof_ = false;
    enum class Place { BeforeRoot, InRoot, AfterRoot } place_ = Place::BeforeRoot;
    bool seenDoctype_ = false;
    bool pendingEnd_ = false;
    std::vector<std::string> open_; // names of the open elements
    std::string_view name_;
    std::string endName_;
    struct Attribute {
        std::string_view name;
        std::string value;
    };
    std::vector<Attribute> attributes_;
    std::string_view text_;
    char32_t textChar_ = 0; // a character reference, when text_ is empty
    QString error_;
};
