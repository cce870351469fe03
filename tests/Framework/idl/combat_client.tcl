# Calls every operation of the factory whose reference is the argument, and prints what it answers.
package require combat
corba::init
set factory [corba::string_to_object [lindex $argv 0]]
fconfigure stdout -encoding utf-8

set failure {exception IDL:morwick.example/ImplServ/VEMAFactory/connection_failure:1.0
    {errNum short severity {enum {sev_none sev_info sev_warning sev_error sev_fatal}} reason wstring} {}}
set names {sequence wstring}

proc call {result operation {parameters {}} args} {
    set directed [lmap type $parameters {list in $type}]
    corba::dii $::factory [list $result $operation $directed [list $::failure]] {*}$args
}
proc describe {object} { expr {$object eq 0 ? "nil" : [$object _is_equivalent $::factory] ? "self" : "other"} }

puts "is_a [$factory _is_a IDL:morwick.example/ImplServ/VEMAFactory:3.1] [$factory _is_a IDL:Pinger:1.0]"
puts "newService [describe [call Object newService {wstring wstring} self uri]]"
catch {call Object newService {wstring wstring} missing why} raised
puts "raised [lindex $raised 1]"
puts "newBrowser [describe [call Object newBrowser {wstring wstring} a b]]"
puts "newServices [lmap object [call {sequence Object} newServices [list $names $names] {x self} {a b}] {describe $object}]"
puts "getServiceSchema [call float getServiceSchema wstring seven77]"
puts "killServer [call void killServer {{unsigned short}} 40000]"
foreach {result operations} [list wstring {versionInfo getVersion startTime} float getKEPSchema $names getServices \
        boolean {isServerReady isServerShutdownPending isShareable isTerminateOnIdle} long {maxConnects currentConnects}] {
    foreach operation $operations { puts "$operation [call $result $operation]" }
}
