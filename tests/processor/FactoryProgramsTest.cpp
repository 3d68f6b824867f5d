/*
 * Checks the two factory programs: their names, and the fallback name for any other index. It
 * checks that selecting the snare program sets four parameters and returns the rest to defaults.
 * It also checks that default or unknown programs reset all 17 parameters, and what
 * getCurrentProgram reports afterwards.
 */
#include "support/ProcessorFixture.h"

using namespace marlquent::test;

using FactoryProgramsTest = ProcessorFixture;

TEST_F(FactoryProgramsTest, NamesAndFallback)
{
    EXPECT_EQ(processor->getNumPrograms(), 2);
    EXPECT_EQ(processor->getProgramName(0), "default");
    EXPECT_EQ(processor->getProgramName(1), "drum : snare");
    for (int index : {2, 7, -1})
        EXPECT_EQ(processor->getProgramName(index), "User Set");
    // Renaming is ignored, so the factory names stay fixed.
    processor->changeProgramName(1, "renamed");
    EXPECT_EQ(processor->getProgramName(1), "drum : snare");
    EXPECT_EQ(processor->getCurrentProgram(), 0);
}

TEST_F(FactoryProgramsTest, SnareProgramSetsItsValuesAndDefaultsElsewhere)
{
    processor->setParameter(6, 0.9f);
    processor->setParameter(13, 0.9f);
    // Cleared first, so the check below shows that choosing a program marks the preset modified.
    processor->presetModified = 0;
    processor->setCurrentProgram(1);

    EXPECT_FLOAT_EQ(processor->paramValues[0], 0.75f);
    EXPECT_FLOAT_EQ(processor->paramValues[1], 0.0025f);
    EXPECT_FLOAT_EQ(processor->paramValues[4], 0.025f);
    EXPECT_FLOAT_EQ(processor->paramValues[5], 0.125f);
    // 0.75 gives -15 dB, in line with 0.5 giving -30 dB and 1.0 giving 0 dB in the detector tests.
    EXPECT_FLOAT_EQ(processor->gateSettings.thresholdDb, -15.0f);
    EXPECT_EQ(processor->gateSettings.attackSamples, 480);
    EXPECT_FLOAT_EQ(processor->gateSettings.sustainMs, 100.0f);
    EXPECT_FLOAT_EQ(processor->gateSettings.releaseMs, 500.0f);
    for (int index : {2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
        EXPECT_FLOAT_EQ(processor->paramValues[index], processor->getParameterDefaultValue(index)) << index;
    EXPECT_EQ(processor->getCurrentProgram(), 1);
    EXPECT_EQ(processor->presetModified, 1);
}

TEST_F(FactoryProgramsTest, DefaultAndUnknownProgramsResetEveryParameter)
{
    for (int program : {0, 7, -3})
    {
        SCOPED_TRACE(program);
        for (int index = 0; index < 17; ++index)
            processor->setParameter(index, 0.42f);
        processor->setCurrentProgram(program);
        for (int index = 0; index < 17; ++index)
            EXPECT_FLOAT_EQ(processor->paramValues[index], processor->getParameterDefaultValue(index))
                << index;
    }
    // The last pass used -3, which is stored as 0. 7 is stored as given although it names no
    // program, and a later setParameterValue puts the program back to 0.
    EXPECT_EQ(processor->getCurrentProgram(), 0); // -3 reads as 0
    processor->setCurrentProgram(7);
    EXPECT_EQ(processor->getCurrentProgram(), 7);
    processor->setParameterValue(0, -20.0f);
    EXPECT_EQ(processor->getCurrentProgram(), 0);
}
