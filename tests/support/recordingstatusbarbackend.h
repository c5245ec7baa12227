#pragma once
// A status bar for tests: a tray is there or not as the test says, icons record what they are told, and the
// test announces a tray that appears.
#include "platform/sys/statusbarbackend.h"
#include "recordingstatusbaricon.h"
#include <memory>
#include <vector>

class RecordingStatusBarBackend : public StatusBarBackend {
public:
    std::unique_ptr<StatusBarIcon> createIcon() override;
    double menuThickness() const override { return 22.0; }
    bool menuIsVertical() const override { return vertical_; }

    void setTrayAvailable(bool available) { available_ = available; }
    void setVertical(bool vertical) { vertical_ = vertical; }
    // A tray appears: the listeners run now.
    void announce() { announceTray(); }

    // The icons alive now, oldest first, and how many were ever made.
    const std::vector<RecordingStatusBarIcon*>& icons() const { return *icons_; }
    int createdCount() const { return created_; }

private:
    std::shared_ptr<std::vector<RecordingStatusBarIcon*>> icons_ =
        std::make_shared<std::vector<RecordingStatusBarIcon*>>();
    bool available_ = true;
    bool vertical_ = false;
    int created_ = 0;
};
