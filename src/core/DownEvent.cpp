#include "core/DownEvent.h"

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
    }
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
    }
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
        return nHttpStatus == 429 || nHttpStatus == 408 || (nHttpStatus >= 500 && nHttpStatus <= 599);
    default:
        return false;
    }
}
