#pragma once

// Mailslot components: server, client and the two-way terminal.

#include "MailslotClient.h"
#include "MailslotFrame.h"
#include "MailslotLinkStatus.h"
#include "MailslotServer.h"
#include "MailslotTerminal.h"
#include "MailslotThread.h"
#include "MailslotTypes.h"
