// The process's rank-search settings.
#include "netmode/rank_search_settings.h"

RankSearchSettings g_RankSearchSettings;
