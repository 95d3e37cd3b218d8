// Every clock model the emulated PC knows, and every diskette format: the sweep of the
// benchmarks and of the comparison of two builds of the test program.
#pragma once

#include <string>
#include <vector>

#include "platform/pc/clock_model.h"
#include "platform/pc/emulated_pc.h"
#include "tests/support/test_disk.h"

namespace pc::testing {

// Every chip behaviour alone and with every start-up policy it takes (a whole firmware's model
// comes with its own).
inline std::vector<std::string> EveryClockModel() {
    std::vector<std::string> chips, policies{""};
    for (const ClockModelInfo& model : ClockModelNames()) (model.name[0] == '+' ? policies : chips).push_back(model.name);
    std::vector<std::string> models;
    for (const std::string& chip : chips)
        for (const std::string& policy : policies)
            if (ParseClockModel(chip + policy)) models.push_back(chip + policy);
    return models;
}

constexpr testsupport::DisketteFormat EveryFormat[] = {
    testsupport::DisketteFormat::Kb360, testsupport::DisketteFormat::Kb720, testsupport::DisketteFormat::Mb120,
    testsupport::DisketteFormat::Mb144, testsupport::DisketteFormat::Mb288};

}  // namespace pc::testing
