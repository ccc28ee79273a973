#pragma once

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <vector>

#include "net/ApiService.h"
#include "net/HttpService.h"
#include "net/LatestWriteQueue.h"

// A test's or benchmark's world keeps its services as single instances that
// are never destroyed, but the shared network access must still go before
// QApplication does, with its HTTP thread: a thread left running past the
// application races its teardown (sockets of a simulator just closed still
// deliver events there) and crashes the exit.
//
// Replies still on their way stay behind, unanswered, as they always did at
// exit: answering them now would run tasks of earlier tests' worlds, whose
// services are gone, and deleting them would strand the tasks awaiting them.
namespace sharednetwork {

namespace detail {
inline std::vector<QNetworkReply *> *unansweredAtExit = nullptr;

inline void close()
{
    if (!unansweredAtExit)
        unansweredAtExit = new std::vector<QNetworkReply *>();
    const auto replies = HttpService::instance().networkAccessManager()->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        reply->setParent(nullptr);
        unansweredAtExit->push_back(reply);
    }
    // Those that hold on to the HTTP service go first.
    LatestWriteQueue::resetInstance();
    ApiService::resetInstance();
    HttpService::resetInstance();
}
} // namespace detail

// Once per program, before the first request.
inline void closeBeforeApplication()
{
    static const bool registered = [] {
        qAddPostRoutine(detail::close);
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace sharednetwork
