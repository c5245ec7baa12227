#pragma once
// The Qt application with one addition: an exception that leaves an event handler reaches the program's
// handler of unhandled exceptions instead of unwinding through Qt.
#include <QApplication>
#include <exception>
#include <functional>

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    void setUnhandledExceptionHandler(std::function<void(const std::exception&)> handler);
    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::function<void(const std::exception&)> handler_;
};
