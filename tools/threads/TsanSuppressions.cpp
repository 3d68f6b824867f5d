// ThreadSanitizer's reports that marlquent_threads leaves aside. All come from JUCE 7.0.5's own code, which
// a host that creates instances of the VST3 on several threads at once (as the "threads" command does) meets
// before the plug-in is involved; nothing of the wrapper's or of ours is left aside.
//  - JUCE counts its initialisers (one in each factory call and in each instance) in a plain int;
//  - it notes the wrapper type of the instance being made in a plain static, the same value every time;
//  - the first race's consequence: a count left above zero after the last instance means JUCE never shuts
//    down, so its timer thread runs on into the process's exit and takes its static lock while the exit
//    destroys it.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:juce::ScopedJuceInitialiser_GUI::ScopedJuceInitialiser_GUI\n"
           "race:juce::ScopedJuceInitialiser_GUI::~ScopedJuceInitialiser_GUI\n"
           "race:juce::createPluginFilterOfType\n"
           "race:juce::Timer::TimerThread::getTimeUntilFirstTimer\n";
}
