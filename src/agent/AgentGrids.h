#pragma once
// The main window's grid on the Agent's folders (kind 1610 alerts, 1620
// operators, 1630 jobs); installed as host::Seams::loadAgentGrid.

class QWidget;

namespace agent {

void LoadAgentGrid(QWidget &main, int kind);

} // namespace agent
