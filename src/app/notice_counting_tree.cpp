#include "app/notice_counting_tree.h"

#include <QCoreApplication>

namespace velmira {

void NoticeCountingTree::SetVolumeListener(VolumeListener listener)
{
    if (!listener) {
        inner_->SetVolumeListener(nullptr);
        return;
    }
    inner_->SetVolumeListener([counts = counts_, listener](VolumeChange change, uint32_t mask) {
        // The station queues its handling onto the window thread; the count is queued
        // behind it, so it rises only once the station has handled the notice.
        listener(change, mask);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [counts, change] { ++(change == VolumeChange::Arrival ? counts->arrivals : counts->removals); }, Qt::QueuedConnection);
    });
}

} // namespace velmira
