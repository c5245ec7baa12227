#include "framework/application.h"
#include "framework/exceptions.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

void Application::setUnhandledExceptionHandler(std::function<void(const std::exception&)> handler)
{
    handler_ = std::move(handler);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (handler_)
            handler_(e);
    } catch (...) {
        if (handler_)
            handler_(RuntimeException(QStringLiteral("unknown exception")));
    }
    return false;
}
