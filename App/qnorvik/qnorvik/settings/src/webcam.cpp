#include "webcam/webcam.h"

#include <mutex>

#include <QString>

#include "device_db/webcam_grabber/v4l2_grabber.h"

namespace webcam {

namespace {

std::mutex g_mutex;
Webcam::Enumerator g_enumerator;

void EnumV4l2(std::vector<boost::shared_ptr<Webcam>>* out) {
    webcam_grabber::v4l2::WebcamGrabberFactory factory;
    std::vector<boost::shared_ptr<webcam_grabber::AbstractWebcamGrabber>> grabbers;
    if (!factory.EnumWebcams(&grabbers)) return;
    for (const auto& g : grabbers) {
        if (!g) continue;
        out->push_back(boost::shared_ptr<Webcam>(new Webcam(QString::fromStdString(g->UniqueId()).toStdWString(),
                                                            QString::fromStdString(g->GetDeviceNodePath()).toStdWString())));
    }
}

}  // namespace

void Webcam::EnumDevices(std::vector<boost::shared_ptr<Webcam>>* out) {
    Enumerator e;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        e = g_enumerator;
    }
    out->clear();
    if (e)
        e(out);
    else
        EnumV4l2(out);
}

void Webcam::SetEnumerator(const Enumerator& enumerator) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_enumerator = enumerator;
}

}  // namespace webcam
