#include "ui/controls/form_storage.h"

// Placeholder until the settings store lands.
FormStorage::FormStorage(QWidget* form, const QString& formClassName)
    : QObject(nullptr), form_(form), formClassName_(formClassName)
{
}
void FormStorage::onShow() { restored_ = true; saved_ = false; }
void FormStorage::onCloseQuery(bool) { saved_ = true; }
void FormStorage::onDestroy() {}
