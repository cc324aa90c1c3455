// Which account the stored session belongs to: the "ds_user_id" cookie the cookie store holds for
// the web root's host. Said by the front ends so the user knows which login a run uses.
//
// Threads: any thread (the cookie store is locked).
#pragma once

#include <string>

// The account of the web root strWebRoot ("https://www.instagram.com"), "" when not logged in.
std::string SessionAccount(const std::string& strWebRoot);
