#pragma once

#include <QString>

class QWidget;

namespace orlo {

// The project step's folder chooser: Qt's own directory dialog, confirmed
// with "Add Project", parented to the full-screen welcome and kept above it
// (a modal dialog hidden behind a stay-on-top window would leave the welcome
// waiting for it). Empty when cancelled.
namespace ProjectFolderChooser {
QString choose(QWidget* parent);
} // namespace ProjectFolderChooser

} // namespace orlo
