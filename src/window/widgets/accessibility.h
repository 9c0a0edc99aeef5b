// SPDX-License-Identifier: MIT
// What screen readers are told about the window's own widgets. Qt describes
// its stock widgets by itself, but the segmented progress bar draws all it
// shows, so Qt would offer it as a nameless area without a value; and a
// picture that only decorates would be read out as a nameless graphic.
#pragma once

class QWidget;

namespace tzl
{

// Makes the interfaces of this file known to Qt. The widgets they describe
// call it when they are made, as Qt keeps the first interface it hands out
// for a widget and would otherwise give them its generic one.
void installAccessibleInterfaces();

// Takes a widget that only decorates out of the accessible tree of the page
// or panel that holds it, so that a screen reader does not stop at it. The
// widget stays as it is on the screen.
void setDecorative(QWidget *widget);
bool isDecorative(const QWidget *widget);

} // namespace tzl
