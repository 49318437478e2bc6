#pragma once

#include "Definitions.hpp"
#include "Exceptions.hpp"
#include "Guid.hpp"
#include "Ref.hpp"
#include "UniString.hpp"
