// SPDX-License-Identifier: MIT
// A timer with a spare integer, as the transfer keeps its mode there.
#pragma once

#include <QTimer>

namespace tzl
{

class TagTimer : public QTimer
{
    Q_OBJECT
public:
    using QTimer::QTimer;

    int Tag = 0;

    // Enabling a running timer changes nothing; enabling a stopped one
    // starts a fresh period.
    void setEnabled(bool enabled)
    {
        if (enabled && !isActive())
            start();
        else if (!enabled)
            stop();
    }
    bool enabled() const { return isActive(); }
};

} // namespace tzl
