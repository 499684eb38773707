#pragma once
// The states of a grid cell, kept as a plain integer in the cell panel's Tag. The worker hands
// one of them back; the pending states are exactly the two lowest values.

enum TPingState : int {
    psWaiting = 0,
    psPinging = 1,
    psFailed = 2,
    psReplied = 3,
    psNotApplicable = 5,
};
