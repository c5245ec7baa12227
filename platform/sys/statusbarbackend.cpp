#include "platform/sys/statusbarbackend.h"
#include "platform/sys/statusbarqtbackend.h"
#include <vector>

namespace {
std::shared_ptr<StatusBarBackend>& installed()
{
    static std::shared_ptr<StatusBarBackend> backend;
    return backend;
}
} // namespace

int StatusBarBackend::addTrayListener(TrayListener listener)
{
    const int id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void StatusBarBackend::removeTrayListener(int id)
{
    listeners_.erase(id);
}

void StatusBarBackend::announceTray()
{
    // A listener typically makes an icon, and an icon listens too: run over a snapshot of the ids and skip
    // those removed on the way.
    std::vector<int> ids;
    ids.reserve(listeners_.size());
    for (const auto& entry : listeners_)
        ids.push_back(entry.first);
    for (int id : ids) {
        auto it = listeners_.find(id);
        if (it == listeners_.end())
            continue;
        TrayListener listener = it->second;
        listener();
    }
}

StatusBarBackend& StatusBarBackend::current()
{
    std::shared_ptr<StatusBarBackend>& backend = installed();
    if (!backend)
        backend = std::make_shared<StatusBarQtBackend>();
    return *backend;
}

void StatusBarBackend::install(std::shared_ptr<StatusBarBackend> backend)
{
    installed() = std::move(backend);
}
