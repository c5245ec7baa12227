#pragma once
// Acts on a modal window once it is on screen, from inside its modal run. A window of that class still on
// screen after the time-out is closed with a failure, so a test that goes wrong never hangs.
#include "framework/windowregistry.h"
#include <QPointer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

template <class W> void whenShown(std::function<void(W&)> act, int timeoutMs = 5000)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    auto* waited = new int(0);
    QObject::connect(poll, &QTimer::timeout, [poll, waited, act, timeoutMs] {
        W* window = Find<W>();
        if (window && window->isVisible()) {
            poll->stop();
            poll->deleteLater();
            delete waited;
            act(*window);
            return;
        }
        if ((*waited += 5) > timeoutMs) {
            poll->stop();
            poll->deleteLater();
            delete waited;
            ADD_FAILURE() << "the awaited window never showed";
        }
    });
    poll->start();
}
