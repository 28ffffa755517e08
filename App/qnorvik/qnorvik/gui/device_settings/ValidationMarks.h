// How the settings dialogs mark what stops them: a field painted
// "#ff8888" and one message for all empty fields. GUI thread only.
#pragma once

class QWidget;

// Paints w (error) or clears its style sheet; returns error.
bool VisualizeValidationError(bool error, QWidget* w);
// The critical box "Fields highlighted with red cannot be empty.".
void ShowEmptyFieldsValidationErrorMessage(QWidget* parent);
