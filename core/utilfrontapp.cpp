// Front application, application files and the text of XML elements.
#include "core/app.h"
#include "core/pref.h"
#include "core/processqvx.h"
#include "core/util.h"
#include "framework/systemlog.h"
#include "platform/appidentity.h"
#include "platform/fileattributes.h"
#include <QXmlStreamReader>

namespace {
// The debug log gets the start of long element texts only.
constexpr qsizetype loggedContentLimit = 200;
} // namespace

QString Util::Creator(const ProcessQVX& process)
{
    const QString code = process.MacCreator();
    if (code == QLatin1String("????") || code.isEmpty() || code.at(0).unicode() == 0)
        return {};
    return code;
}

QString Util::getcreatorofitem(const QString& path)
{
    return FileAttributes::creatorCode(path);
}

QString Util::getbundleID(const QString& path)
{
    // A file that cannot be read is simply no application.
    try {
        return AppIdentity::forFile(path).bundleId;
    } catch (...) {
        return {};
    }
}

QString Util::CurrentWindowTitle()
{
    const App* app = App::instance();
    if (!app || !app->pref || !app->pref->RecordTitle)
        return {};
    // The title comes from the accessibility layer (over FrontProcessSource::frontWindowTitle), which is not
    // part of the program yet; until it is, no title is recorded.
    return {};
}

namespace {
QString content(QXmlStreamReader& reader, const std::function<bool()>& more, bool log)
{
    if (!reader.isStartElement())
        return {};
    QString text;
    bool collecting = false; // inside the first run of text directly below the element
    bool done = false;
    int depth = 0;
    while (!reader.atEnd()) {
        QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Invalid &&
            reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && more && more())
            continue;
        if (token == QXmlStreamReader::Characters && depth == 0 && !done) {
            text += reader.text();
            collecting = true;
            continue;
        }
        if (collecting)
            done = true;
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 0)
                break;
            --depth;
        } else if (token == QXmlStreamReader::Invalid) {
            break;
        }
    }
    if (collecting && log)
        SystemLog::write(text.left(loggedContentLimit), SystemLog::Level::Debug);
    return text;
}
} // namespace

QString Util::Content(QXmlStreamReader& reader)
{
    return content(reader, {}, true);
}

QString Util::ContentQuiet(QXmlStreamReader& reader, const std::function<bool()>& more)
{
    return content(reader, more, false);
}
