// SiteUsers.h: the site's ONVIF user:password pairs as the window keeps them: offered to the SDK,
// and the words that tell the installer where they are kept.
#pragma once

#include <string>

#include "SitePasswords.h"
#include "Window.h"

// Gives the site's pairs to the SDK, tried on ONVIF devices from their next read on; false when
// the SDK did not take them.
bool OfferSitePasswords(const quorlin::site::SitePasswords& site);

// Where the pairs are kept, in the installer's words: the keyring entry of the site folder, or,
// when no Secret Service answered, this run only.
std::string KeepingText(const quorlin::site::SitePasswords& site);

// The pair typed into a user box and a password box.
quorlin::site::UserPassword TypedPair(const CWnd& user, const CWnd& password);
