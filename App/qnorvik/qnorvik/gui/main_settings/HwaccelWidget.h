// HwaccelWidget: the "Use the GPU for video transcoding" group with its
// four states (not supported, not configured, a test running, configured)
// and its "hwaccel" configuration. HwaccelWrapper is its link to the
// hardware test, reporting back through HwaccelWrapperCallback; on this
// system the hardware is reported unsupported at once and the test does
// nothing, so the widget rests in kNotSupported. GUI thread only; the
// widget must not be destroyed while a test runs.
#pragma once

#include <memory>

#include <QBasicTimer>
#include <QObject>
#include <QWidget>
#include <json/value.h>

class HwaccelWrapperCallback {
public:
    virtual ~HwaccelWrapperCallback() = default;
    virtual void HwaccelSucces(Json::Value configuration) = 0;
    virtual void HwaccelFail(bool showMessage) = 0;
    virtual void HwaccelSupproted() = 0;
    virtual void HwaccelNotSupproted() = 0;
};
Q_DECLARE_INTERFACE(HwaccelWrapperCallback, "HwaccelWrapperCallback")

class HwaccelWrapper : public QObject {
    Q_OBJECT

public:
    HwaccelWrapper(HwaccelWrapperCallback* callback, QObject* parent);
    ~HwaccelWrapper() override;

public slots:
    void GetHwaccelAvailability();
    void RunHwaccelBenchmark() {}
    bool StopAsyncHwaccelBenchmark() { return false; }
    void BenchmarkFinished() {}

protected:
    void timerEvent(QTimerEvent*) override {}

private:
    HwaccelWrapperCallback* callback_;
    std::shared_ptr<void> benchmark_;
    QBasicTimer timer_;
};

namespace Ui {
class HwaccelWidget;
}
class QMovie;

class HwaccelWidget : public QWidget, public HwaccelWrapperCallback {
    Q_OBJECT
    Q_INTERFACES(HwaccelWrapperCallback)

public:
    enum State { kNotSupported = 0, kNotConfigured = 1, kConfigurationRunning = 2, kConfigured = 3 };
    Q_ENUM(State)

    explicit HwaccelWidget(QWidget* parent = nullptr);
    ~HwaccelWidget() override;

    void Init(const Json::Value& configuration);
    // The stored configuration in kConfigured, null in every other state.
    Json::Value GetHwaccelConfiguration() const;
    bool StopAsync() { return false; }
    State CurrentState() const;

    void HwaccelSucces(Json::Value configuration) override;
    void HwaccelFail(bool showMessage) override;
    void HwaccelSupproted() override;
    void HwaccelNotSupproted() override;

signals:
    void StateChanged(HwaccelWidget::State state);

public slots:
    void ChangeState(HwaccelWidget::State state, bool force = false);
    void HwaccelOn(bool on = true);
    void UpdateHwaccel();
    void OnUpdateButtonIcon(int frame);

private:
    void ShowConfigureLabel(bool show);
    void ShowNotConfiguredLabel(bool show);
    void ShowNotSupportedLabel(bool show);
    void ShowUpdateButton(bool show);

    struct Private;
    std::unique_ptr<Private> d_;
    std::unique_ptr<Ui::HwaccelWidget> ui_;
};
