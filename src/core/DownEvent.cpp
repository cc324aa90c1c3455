/*
 * Turns low-level failures into the typed reasons that download events carry, and names each
 * reason and listing end for logs and output. FailReasonOf checks the HTTP status first, then the
 * network failure kind, and hands write failures to WriteFailReason to sort by errno. IsTransient
 * then uses the reason and the status to decide whether another try may help.
 */
#include "core/DownEvent.h"

#include <cerrno>

#include "net/URLSource2.h"

EFailReason WriteFailReason(int nErrno)
{
    // ENOSPC and EDQUOT both mean there is no room left; EACCES, EPERM and EROFS mean the folder
    // cannot be written; any other errno, including 0, is a plain write error.
    switch (nErrno) {
    case ENOSPC:
    case EDQUOT:
        return EFailReason::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return EFailReason::PermissionDenied;
    default:
        return EFailReason::WriteError;
    }
}

EFailReason FailReasonOf(const CURLSource2& resp)
{
    // A status of 400 or above wins over any transport failure, so an answer with status 503 is
    // HttpStatus whatever eFail holds.
    if (resp.eFail == ENetFail::HttpError || resp.nStatus >= 400)
        return EFailReason::HttpStatus;
    switch (resp.eFail) {
    case ENetFail::Connect:
        return EFailReason::Connect;
    case ENetFail::Timeout:
        return EFailReason::Timeout;
    case ENetFail::Reset:
        return EFailReason::ConnectionReset;
    // Both size bounds map to the one reason, which the events report as a skip rather than a
    // failure.
    case ENetFail::TooSmall:
    case ENetFail::TooLarge:
        return EFailReason::SizeLimit;
    case ENetFail::WriteError:
        return WriteFailReason(resp.nErrno);
    default:
        return EFailReason::Other;
    }
}

const char* FailReasonName(EFailReason eReason)
{
    switch (eReason) {
    case EFailReason::None:
        return "none";
    case EFailReason::HttpStatus:
        return "http-status";
    case EFailReason::Timeout:
        return "timeout";
    case EFailReason::ConnectionReset:
        return "connection-reset";
    case EFailReason::Connect:
        return "connect";
    case EFailReason::SizeLimit:
        return "size-limit";
    case EFailReason::DiskFull:
        return "disk-full";
    case EFailReason::PermissionDenied:
        return "permission-denied";
    case EFailReason::WriteError:
        return "write-error";
    case EFailReason::Stopped:
        return "stopped";
    case EFailReason::Other:
        return "other";
    case EFailReason::NotAPicture:
        return "not-a-picture";
    }
    // Reached only for a value outside the enumerators, such as one cast from a stray byte.
    return "other";
}

const char* ListEndName(EListEnd eEnd)
{
    switch (eEnd) {
    case EListEnd::Complete:
        return "complete";
    case EListEnd::EarlyEnd:
        return "ended-early";
    case EListEnd::ProfileNotFound:
        return "profile-not-found";
    case EListEnd::Unreachable:
        return "unreachable";
    case EListEnd::NotAProfile:
        return "not-a-profile";
    case EListEnd::StoppedByMarker:
        return "stopped-at-marker";
    case EListEnd::StoppedByUser:
        return "stopped-by-user";
    case EListEnd::LoginWall:
        return "login-required";
    case EListEnd::NoBrowser:
        return "no-browser";
    case EListEnd::PageNotFound:
        return "page-not-found";
    case EListEnd::SecurityCheck:
        return "security-check";
    case EListEnd::RateLimited:
        return "rate-limited";
    case EListEnd::PageChanged:
        return "page-changed";
    }
    // Same fallback for an unknown value, here giving the neutral "complete".
    return "complete";
}

bool IsTransient(EFailReason eReason, int nHttpStatus)
{
    switch (eReason) {
    case EFailReason::Timeout:
    case EFailReason::ConnectionReset:
    case EFailReason::Connect:
        return true;
    case EFailReason::HttpStatus:
        // Only these statuses count as a busy service: 429, 408 and 503 pass, while 404 and 600 do
        // not.
        return nHttpStatus == 429 || nHttpStatus == 408 || (nHttpStatus >= 500 && nHttpStatus <= 599);
    default:
        return false;
    }
}
