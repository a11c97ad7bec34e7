#pragma once
// What other subsystems use of the platform services.
#include "platform_api/account.h"
#include "platform_api/client.h"
#include "platform_api/records.h"
