#pragma once
// The designed sizes of captioned controls are minimums: with the fonts a Linux desktop has
// ("MS Sans Serif" falls back to a wider face), a control grows to fit its caption.

class QWidget;

// Every captioned button and check box below parent keeps its place and grows to at least its
// size hint.
void fitCaptions(QWidget* parent);
