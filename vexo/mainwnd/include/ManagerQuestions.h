// The download manager's and the scheduler's questions to the user, asked through the confirmation and hash
// result dialogs. Each dialog runs on the thread that asks and blocks it until answered. When the view exits it
// closes the questions: an open one ends as cancelled and a later one is cancelled without being shown, so that
// no worker the exit waits for is left waiting for a user who is gone.
#pragma once

#include "ManagerUi.h"

// Fills the dialog hooks of ui.
void SetManagerDialogHooks(ManagerUi& ui);
// Lets questions be asked again (a new view).
void OpenManagerQuestions();
// Cancels the open questions of every other thread and refuses new ones; callable from any thread, repeatable.
void CloseManagerQuestions();
