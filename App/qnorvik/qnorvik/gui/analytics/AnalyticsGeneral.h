// The analytics settings page: the list of the analytics modules the
// server core offers and, beside it, the selected module's page. It works
// on the whole analytics object (global defaults in the main settings
// dialog, one camera's own in the device settings dialog): loading hands
// the object to every page, which takes its own member; collecting writes
// every page's member back (an emptied one removed, its older names
// dropped once it is written), so members no page owns stay as loaded.
// The pages are made once, from the core's capabilities. GUI thread.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <QScrollArea>
#include <QString>
#include <QWidget>

#include "cc_vca/processor_factory.h"
#include "main_settings/SettingsHolder.h"

class AnalyticsPage;
class Ui_AnalyticsGeneral;

using AvailableAnalytics = std::vector<std::pair<QString, cc_vca::ModuleInfo::LoadMode>>;

// The usable module list: one "faces" entry per face module the core
// reports, in its order; the other kinds are logged and left out. Empty
// when the core has no analytics at all.
AvailableAnalytics GetAvailableAnalytics(const cc_vca::AnalyticsCapabilities& caps);

// The scroll container each module page sits in: it scrolls only up and
// down and keeps its minimum width at the page's, so a page is never cut
// sideways.
class VerticalScrollArea : public QScrollArea {
public:
    explicit VerticalScrollArea(QWidget* parent);
    bool eventFilter(QObject* obj, QEvent* event) override;
};

class AnalyticsGeneral : public QWidget, public SettingsHolder {
    Q_OBJECT
public:
    // One page per entry of the core's usable module list.
    explicit AnalyticsGeneral(QWidget* parent);
    // One page per entry of the given list (names as the list gives them).
    AnalyticsGeneral(QWidget* parent, const AvailableAnalytics& modules);
    ~AnalyticsGeneral() override;

    std::string JsonParameter() const override { return std::string(); }
    void ProcessSettings(const Json::Value& settings) override;
    void UpdateSettings(Json::Value& settings) const override;

    // Every page's mode; pages start in global mode.
    void UseGlobalSettings(bool global);
    // True when the core reports a module with a page; asks the core anew
    // on every call.
    static bool HaveAnyAnalytics();
    void AdjustSize();

private:
    std::vector<AnalyticsPage*> Pages() const;

    std::unique_ptr<Ui_AnalyticsGeneral> ui_;
};
