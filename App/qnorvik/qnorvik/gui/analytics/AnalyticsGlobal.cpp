#include "analytics/AnalyticsGlobal.h"

#include "ui_AnalyticsGlobal.h"

AnalyticsGlobal::AnalyticsGlobal(QWidget* parent) : AnalyticsPage(parent), ui_(new Ui_AnalyticsGlobal) {
    ui_->setupUi(this);
}

AnalyticsGlobal::~AnalyticsGlobal() = default;
