#include "accessconditions.h"

#include "protocol/accessrules.h"

namespace mifare::sim {

namespace {

using accessrules::Who;

bool allows(Who who, KeyType key)
{
    return accessrules::allows(who, key == KeyType::A ? accessrules::KeyA : accessrules::KeyB);
}

Who dataRule(std::uint8_t condition, AccessConditions::DataOperation operation)
{
    const accessrules::DataAccess &rule = accessrules::DataRules[condition];
    switch (operation) {
    case AccessConditions::DataOperation::Read:
        return rule.read;
    case AccessConditions::DataOperation::Write:
        return rule.write;
    case AccessConditions::DataOperation::Increment:
        return rule.increment;
    case AccessConditions::DataOperation::Decrement:
        return rule.decrement;
    }
    return accessrules::Never;
}

Who trailerRead(std::uint8_t condition, AccessConditions::TrailerPart part)
{
    const accessrules::TrailerAccess &rule = accessrules::TrailerRules[condition];
    switch (part) {
    case AccessConditions::TrailerPart::KeyA:
        return rule.keyARead;
    case AccessConditions::TrailerPart::AccessBits:
        return rule.accessBitsRead;
    case AccessConditions::TrailerPart::KeyB:
        return rule.keyBRead;
    }
    return accessrules::Never;
}

Who trailerWrite(std::uint8_t condition, AccessConditions::TrailerPart part)
{
    const accessrules::TrailerAccess &rule = accessrules::TrailerRules[condition];
    switch (part) {
    case AccessConditions::TrailerPart::KeyA:
        return rule.keyAWrite;
    case AccessConditions::TrailerPart::AccessBits:
        return rule.accessBitsWrite;
    case AccessConditions::TrailerPart::KeyB:
        return rule.keyBWrite;
    }
    return accessrules::Never;
}

} // namespace

AccessConditions::AccessConditions(const std::array<std::uint8_t, 4> &conditions)
{
    for (std::size_t i = 0; i < conditions.size(); ++i)
        m_conditions[i] = conditions[i] & 7;
}

std::optional<AccessConditions> AccessConditions::decode(const std::uint8_t *bytes6to8)
{
    const std::optional<accessrules::Conditions> conditions = accessrules::decode(bytes6to8);
    if (!conditions)
        return std::nullopt;
    return AccessConditions(*conditions);
}

std::array<std::uint8_t, 3> AccessConditions::encode() const
{
    return accessrules::encode(m_conditions);
}

std::uint8_t AccessConditions::condition(int blockInSector) const
{
    return m_conditions[blockInSector & 3];
}

bool AccessConditions::allowsData(int blockInSector, DataOperation operation, KeyType key) const
{
    return allows(dataRule(condition(blockInSector), operation), key);
}

bool AccessConditions::allowsTrailerRead(TrailerPart part, KeyType key) const
{
    return allows(trailerRead(m_conditions[3], part), key);
}

bool AccessConditions::allowsTrailerWrite(TrailerPart part, KeyType key) const
{
    return allows(trailerWrite(m_conditions[3], part), key);
}

bool AccessConditions::keyBReadable() const
{
    return accessrules::keyBReadable(m_conditions[3]);
}

} // namespace mifare::sim
