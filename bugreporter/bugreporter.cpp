#include "bugreporter/bugreporter.h"
#include "framework/dialogs.h"
#include "framework/exceptions.h"
#include "framework/systemlog.h"
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {
// Kept so that a report can still be shown when memory has run out.
std::unique_ptr<char[]> reserve;
} // namespace

void BugReporter::init()
{
    if (!reserve) {
        reserve = std::make_unique<char[]>(1024 * 1024);
        std::memset(reserve.get(), 0, 1024 * 1024);
    }
}

bool BugReporter::UnhandledException(const std::exception& e, const QString& context)
{
    reserve.reset();
    const auto* runtime = dynamic_cast<const RuntimeException*>(&e);
    const QString text = runtime ? runtime->message() : QString::fromUtf8(e.what());
    SystemLog::write(QStringLiteral("Unhandled exception: %1 %2").arg(text, context),
                     SystemLog::Level::Error);
    Dialogs::instance().messageBox(QStringLiteral("Kalupter has to quit after an unexpected error:\n") +
                                   text);
    _exit(1);
}
